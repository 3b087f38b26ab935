// EXITINFO.BBS: the binary record a BBS may leave beside the drop file, in
// four layouts told apart by the file's length (the OD_INFO_EXITINFO codes).
// Owns the record buffers from the read at session start to the write-back,
// the conversions between the record's bytes and od_control, and the
// page-pausing rule. Finding the directory (exitpath) is session start's.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads EXITINFO.BBS from dir ("" = the current directory) when there is one:
// sets od_extended_info, od_ra_info and od_info_type for a record it read.
void read_exitinfo_file(const char *dir);
// Writes the record read back into dir's EXITINFO.BBS by od_info_type. The new
// file starts as a copy of the old one (bytes beyond the record survive) and
// replaces it whole. Returns 0 written, -1 not (the old file is untouched).
int write_exitinfo_file(const char *dir);
// Frees the record buffers (the exit path, through dropfile_forget).
void exitinfo_forget(void);

// The record of a file of file_len bytes whose first got bytes are data:
// what read_exitinfo_file does once the file is open (tests and fuzzers call
// it directly). got may be less than file_len when the file could not be
// read whole.
void exitinfo_read_bytes(const uint8_t *data, size_t got, size_t file_len);
// Builds the write-back of the record read over a copy of the old file's
// bytes: *out (malloc'd, the caller frees) of *out_len bytes. Returns 0, or -1
// when there is nothing to write (no record, an unknown format code, no memory).
int exitinfo_build(const uint8_t *old, size_t old_len, uint8_t **out, size_t *out_len);

// The common record, offsets 0 to 452, and the block after it: copies len
// bytes (at most 644) of data into the record buffer and converts the common
// fields. Returns 1, or 0 when the buffer cannot be obtained or fewer than len
// bytes are there.
int read_exitinfo_primitive(const uint8_t *data, size_t got, size_t len);
// Converts the common fields back into the record buffer and copies its first
// len bytes to out. Returns 1, or 0 when no record buffer is held.
int write_exitinfo_primitive(uint8_t *out, size_t len);

// Length-prefixed strings of n characters at most. pasc2c: the text when the
// length byte is at most n, else empty. c2pasc: the length byte becomes the
// smaller of the text's length and n, and that many characters follow; the
// other bytes of the field stay as they are.
void pasc2c(char *dst, size_t dst_size, const uint8_t *src, int n);
void c2pasc(uint8_t *dst, int n, const char *src);
