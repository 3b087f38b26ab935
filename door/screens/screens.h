// The built-in screens: for each of the four, its plain CP437 text and its
// ANSI colour art, NUL-terminated. Each pair lives in a unit of its own
// (ostrel_1.cpp to ostrel_4.cpp); the door shows them through DisplayImbedded
// when the sysop gave no screen file.
#pragma once

extern const char szOstrel_1ASC[];     // main menu
extern const char szOstrel_1ANS[];
extern const char szOstrel_2ASC[];     // name search
extern const char szOstrel_2ANS[];
extern const char szOstrel_3ASC[];     // state search
extern const char szOstrel_3ANS[];
extern const char szOstrel_4ASC[];     // phone search
extern const char szOstrel_4ANS[];
