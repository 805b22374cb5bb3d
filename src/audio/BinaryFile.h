#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// Opens a regular file for binary reading and reports its size. False when the path is
// missing, unreadable or not a regular file (a directory opens on some systems but
// cannot be read); then `reason`, if given, says why in the system's words.
bool OpenBinaryFile(const std::filesystem::path& path, std::ifstream& in, uint64_t& size,
                    std::string* reason = nullptr);

// Reads up to `count` bytes at `offset`; returns how many were read. Clears the stream's
// error state first, so a short read does not spoil the next one.
size_t ReadBinaryAt(std::ifstream& in, uint64_t offset, uint8_t* dst, size_t count);
