// The steps of the rename run that main strings together.
#pragma once

#include "platform.h"

// Finds the folder that holds the executable; false when the executable's path cannot be had whole.
bool findOwnFolder(char folder[pathCapacity]);

// Prints the banner that opens every run.
void printBanner();

// Scans and renames every capsule in folder, reporting each on standard output; returns how many capsule
// entries were taken up, so 0 when the folder holds none or cannot be listed.
int renameCapsulesIn(const char* folder);
