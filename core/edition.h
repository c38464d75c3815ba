#pragma once

// Fills the process-wide settings from the built-in edition table and the
// edition store "MAKER.tarvo", and writes the result back to "MAKER.tarvo"
// or "MAKER.txt". `main` calls it once, after storing the platform name.
void detectEdition();
