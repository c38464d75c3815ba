/*
 * Keeps no state of its own: ready() is true even before init(), which does nothing.
 */
#include "api_price.h"

API_PRICE::API_PRICE(QObject *parent)
    : QObject(parent)
{
}

API_PRICE::~API_PRICE() = default;

void API_PRICE::init()
{
}
