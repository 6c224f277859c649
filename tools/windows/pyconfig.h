/* The interpreter's configuration for 64-bit Windows, as the python.org build of CPython 3.12
   has it, for compiling the extension modules with mingw-w64 against the public headers of any
   CPython 3.12 (`make windows`). It takes the place of the build machine's own pyconfig.h,
   which describes that machine, not Windows. Set: the platform as the headers test it, the
   DLL linkage, the sizes of the types (LLP64: long stays 32 bits; config_check.cpp holds them
   against the compiler's), the release build's options and the C library headers that
   mingw-w64 has as Windows does. Nothing of a POSIX system is claimed: no fork, no pthread.h
   (the thread-local key of Py_tss_t is Windows' DWORD), no clock_gettime (python312.dll has
   none of the functions declared for them). */
#ifndef Py_CONFIG_H
#define Py_CONFIG_H

#if !defined(_WIN64) || !defined(__x86_64__)
#error "this pyconfig.h is for 64-bit Windows on x86-64 (x86_64-w64-mingw32) only"
#endif

/* The platform. */
#define MS_WIN32
#define MS_WIN64
#define MS_WINDOWS
#define NT_THREADS
#define WITH_THREAD

/* The core is python312.dll: the API is imported from it, PyInit_* exported. */
#define Py_ENABLE_SHARED 1
#define HAVE_DECLSPEC_DLL

/* LLP64. */
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_FLOAT 4
#define SIZEOF_DOUBLE 8
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_OFF_T 4
#define SIZEOF_FPOS_T 8
#define SIZEOF_WCHAR_T 2
#define SIZEOF__BOOL 1
#define ALIGNOF_SIZE_T 8
/* MSVC's; mingw-w64's own max_align_t is aligned to 16. */
#define ALIGNOF_MAX_ALIGN_T 8
#define LONG_BIT 32
/* Py_ssize_t is the C library's ssize_t: __int64, as on MSVC. (pid_t is not sized: as on
   MSVC, the headers then take it for an int.) */
#define HAVE_SSIZE_T 1

/* The release build's options. */
#define WITH_DOC_STRINGS 1
#define WITH_PYMALLOC 1

/* The C library's headers that the interpreter's headers include when present. */
#define HAVE_STDDEF_H 1
#define HAVE_SYS_STAT_H 1
#define HAVE_WCHAR_H 1

#endif /* Py_CONFIG_H */
