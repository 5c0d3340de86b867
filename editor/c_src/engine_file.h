// File reading and writing in bounded chunks, over POSIX file descriptors,
// and the small path and global-block helpers of the engine.
#pragma once

#include <cstdint>
#include <string>

// Bytes transferred, in calls of at most 32768 bytes, stopping at the first
// short transfer or error; 0 for a count of 0.
uint32_t ReadHuge(int fd, void* buffer, uint32_t count);
uint32_t WriteHuge(int fd, const void* buffer, uint32_t count);
// 1 when all count bytes were read (calls of at most 32767 bytes), 0 at the
// first short read.
int32_t ReadChunked(int fd, void* buffer, uint32_t count);
// Length of an open file (its position is kept); -1 when it cannot be told.
int64_t FileLength(int fd);
// The absolute, lexically normalised form of a native path (relative paths
// are taken from the current directory), cut to fit out (at most outSize
// bytes with the zero). 1 on success, 0 when it does not fit or cannot be
// formed.
int32_t FileFullPath(const char* name, char* out, uint32_t outSize);
// A new moveable zero-filled global block holding the whole file; 0 when the
// file cannot be read or the block cannot be had.
uint32_t FileReadToGlobal(const std::string& nativePath);
// A new moveable block with the same size and bytes; 0 for 0 or on failure.
uint32_t GlobalDuplicate(uint32_t block);
