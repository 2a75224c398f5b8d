// libzip is opened at the first archive, not linked: it and the libraries it
// pulls in (libcrypto, bzip2, zlib) would otherwise be loaded and relocated
// at every start. Stand-ins for the functions this program calls (see
// lib/base/dynlib.h).

// zip.h marks its declarations for export unless told otherwise; the
// stand-ins here are hidden (ZL_DL_STANDIN).
#define ZIP_EXTERN
#include <zip.h>

#include "lib/base/dynlib.h"

namespace {
zl::dl::Library& libzip() {
  static zl::dl::Library lib("libzip.so.4");
  return lib;
}
}  // namespace

// Arguments go on in the order of zip.h and the result comes back untouched, so callers see
// libzip's own return codes. Success frees the handle; after a failure it is still valid, and
// zip.cpp reads its error text before discarding it.
ZL_DL_STANDIN int zip_close(zip_t* a) { return ZL_DL_REAL(libzip(), zip_close)(a); }

// Returning a void expression is legal C++, which lets the void functions share the form of the
// others.
ZL_DL_STANDIN void zip_discard(zip_t* a) { return ZL_DL_REAL(libzip(), zip_discard)(a); }

ZL_DL_STANDIN void zip_error_fini(zip_error_t* a) {
  return ZL_DL_REAL(libzip(), zip_error_fini)(a);
}

ZL_DL_STANDIN void zip_error_init(zip_error_t* a) {
  return ZL_DL_REAL(libzip(), zip_error_init)(a);
}

// The text belongs to the error object, so it has to be copied before zip_error_fini.
ZL_DL_STANDIN const char* zip_error_strerror(zip_error_t* a) {
  return ZL_DL_REAL(libzip(), zip_error_strerror)(a);
}

ZL_DL_STANDIN int zip_fclose(zip_file_t* a) { return ZL_DL_REAL(libzip(), zip_fclose)(a); }

// The archive takes over source c only on success; after a negative result the caller must still
// free it.
ZL_DL_STANDIN zip_int64_t zip_file_add(zip_t* a, const char* b, zip_source_t* c, zip_flags_t d) {
  return ZL_DL_REAL(libzip(), zip_file_add)(a, b, c, d);
}

ZL_DL_STANDIN zip_file_t* zip_fopen_index(zip_t* a, zip_uint64_t b, zip_flags_t c) {
  return ZL_DL_REAL(libzip(), zip_fopen_index)(a, b, c);
}

ZL_DL_STANDIN zip_int64_t zip_fread(zip_file_t* a, void* b, zip_uint64_t c) {
  return ZL_DL_REAL(libzip(), zip_fread)(a, b, c);
}

ZL_DL_STANDIN zip_error_t* zip_get_error(zip_t* a) {
  return ZL_DL_REAL(libzip(), zip_get_error)(a);
}

ZL_DL_STANDIN const char* zip_get_name(zip_t* a, zip_uint64_t b, zip_flags_t c) {
  return ZL_DL_REAL(libzip(), zip_get_name)(a, b, c);
}

ZL_DL_STANDIN zip_int64_t zip_get_num_entries(zip_t* a, zip_flags_t b) {
  return ZL_DL_REAL(libzip(), zip_get_num_entries)(a, b);
}

// Source a passes to the archive on success only. A null result leaves it with the caller, which
// is why both callers in zip.cpp free it there.
ZL_DL_STANDIN zip_t* zip_open_from_source(zip_source_t* a, int b, zip_error_t* c) {
  return ZL_DL_REAL(libzip(), zip_open_from_source)(a, b, c);
}

ZL_DL_STANDIN int zip_set_file_compression(zip_t* a, zip_uint64_t b, zip_int32_t c,
                                           zip_uint32_t d) {
  return ZL_DL_REAL(libzip(), zip_set_file_compression)(a, b, c, d);
}

// With d = 0, as zip.cpp passes, libzip neither copies nor frees b, so that memory must stay in
// place until the archive is closed or discarded.
ZL_DL_STANDIN zip_source_t* zip_source_buffer(zip_t* a, const void* b, zip_uint64_t c, int d) {
  return ZL_DL_REAL(libzip(), zip_source_buffer)(a, b, c, d);
}

ZL_DL_STANDIN zip_source_t* zip_source_buffer_create(const void* a, zip_uint64_t b, int c,
                                                     zip_error_t* d) {
  return ZL_DL_REAL(libzip(), zip_source_buffer_create)(a, b, c, d);
}

ZL_DL_STANDIN int zip_source_close(zip_source_t* a) {
  return ZL_DL_REAL(libzip(), zip_source_close)(a);
}

ZL_DL_STANDIN void zip_source_free(zip_source_t* a) {
  return ZL_DL_REAL(libzip(), zip_source_free)(a);
}

// Adds a reference, so the source outlives the archive that owns it and needs one more
// zip_source_free.
ZL_DL_STANDIN void zip_source_keep(zip_source_t* a) {
  return ZL_DL_REAL(libzip(), zip_source_keep)(a);
}

ZL_DL_STANDIN int zip_source_open(zip_source_t* a) {
  return ZL_DL_REAL(libzip(), zip_source_open)(a);
}

ZL_DL_STANDIN zip_int64_t zip_source_read(zip_source_t* a, void* b, zip_uint64_t c) {
  return ZL_DL_REAL(libzip(), zip_source_read)(a, b, c);
}

ZL_DL_STANDIN int zip_source_stat(zip_source_t* a, zip_stat_t* b) {
  return ZL_DL_REAL(libzip(), zip_source_stat)(a, b);
}

ZL_DL_STANDIN zip_source_t* zip_source_zip(zip_t* a, zip_t* b, zip_uint64_t c, zip_flags_t d,
                                           zip_uint64_t e, zip_int64_t f) {
  return ZL_DL_REAL(libzip(), zip_source_zip)(a, b, c, d, e, f);
}

ZL_DL_STANDIN int zip_stat_index(zip_t* a, zip_uint64_t b, zip_flags_t c, zip_stat_t* d) {
  return ZL_DL_REAL(libzip(), zip_stat_index)(a, b, c, d);
}

ZL_DL_STANDIN void zip_stat_init(zip_stat_t* a) { return ZL_DL_REAL(libzip(), zip_stat_init)(a); }
