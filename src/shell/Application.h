#pragma once

#include <string>

// The language chosen by the switches in the command line after the program name: "/c",
// then "/j", then "/e" are looked for as substrings, case-sensitively, and the first found
// decides (4, 17 or 9); -1 when none occurs.
int LanguageFromSwitches(const std::string& commandTail);

// Starts the tuner window and runs it until it is closed; returns the exit status.
int RunTunerWindow(int argc, char** argv);
