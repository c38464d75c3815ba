#pragma once

// Fills the process-wide settings from the built-in edition table and the
// edition store "MAKER.tarvo", and writes the result back to "MAKER.tarvo"
// or "MAKER.txt". `main` calls it once, after storing the platform name.
void detectEdition();

// The service program's reading of the same table: the row of the brand that
// "MAKER.tarvo" names (without the Kordis row, which the service program does
// not know), then the store's MARQUE, MODEL, VERSIONNAME, NOMDEDOMAINE,
// NOMDEDOMAINEDATETIME, NOMDEDOMAINEPRODUCTION, BACKGROUND, LOGO and
// NOMCOMPTEASSOCIATION where they are given. Writes nothing: the edition store
// belongs to the main program.
void detectServiceEdition();
