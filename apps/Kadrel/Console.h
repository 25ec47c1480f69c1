#pragma once
// The console side of the converter's messages: errors on standard error, information on
// standard output, lines read from standard input.

#include <cstdio>
#include <string>

namespace vistrel {

// The console message callback (VistrelMessageCallback): kind 1 flushes standard output and
// prints "Error: ", the text and a line feed on standard error; kind 2 prints the text as it is
// on standard output; kind 3 flushes standard output and reads one line from standard input
// (returned without its line end, valid until the next read; null at the end of the input); any
// other kind does nothing. The only line the converter reads is a password, so on a terminal the
// line is read with echo off.
const char* ConsoleMessage(int kind, const char* text, void* user_data);

// Reads one line from `in` into `line` without its line end ("\n" or "\r\n"). When `in` is a
// terminal its echo is off while the line is typed (and a line feed is printed after it). False
// at the end of the input with nothing read.
bool ReadConsoleLine(std::FILE* in, std::string& line);

}  // namespace vistrel
