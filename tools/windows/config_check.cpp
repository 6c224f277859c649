// Compiled, not linked, by the Windows cross build before the modules: the interpreter's headers
// as the build sees them must describe 64-bit Windows and agree with the compiler, not with the
// build machine whose pyconfig.h the header tree leaves out.
#include <Python.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <type_traits>

#if !defined(MS_WINDOWS) || !defined(MS_WIN64) || !defined(NT_THREADS) || !defined(Py_ENABLE_SHARED)
#error "the headers do not see the Windows pyconfig.h"
#endif
#if defined(HAVE_UNISTD_H) || defined(HAVE_FORK) || defined(HAVE_PTHREAD_H) || defined(_POSIX_THREADS)
#error "the build machine's pyconfig.h (or a POSIX one) is in use"
#endif

// LLP64: long is 32 bits, pointers and sizes 64.
static_assert(sizeof(long) == 4 && SIZEOF_LONG == sizeof(long) && LONG_BIT == 32);
static_assert(SIZEOF_SHORT == sizeof(short) && SIZEOF_INT == sizeof(int) && SIZEOF_LONG_LONG == sizeof(long long));
static_assert(SIZEOF_FLOAT == sizeof(float) && SIZEOF_DOUBLE == sizeof(double) && SIZEOF__BOOL == sizeof(bool));
static_assert(SIZEOF_VOID_P == sizeof(void*) && SIZEOF_VOID_P == 8 && SIZEOF_SIZE_T == sizeof(std::size_t));
static_assert(SIZEOF_TIME_T == sizeof(std::time_t) && SIZEOF_FPOS_T == sizeof(std::fpos_t));
static_assert(SIZEOF_OFF_T == sizeof(off_t));
static_assert(SIZEOF_WCHAR_T == sizeof(wchar_t) && SIZEOF_WCHAR_T == 2);
static_assert(ALIGNOF_SIZE_T == alignof(std::size_t));
// Py_ssize_t is __int64, as python312.dll has it; so are Py_hash_t and the C API's sizes.
static_assert(std::is_same_v<Py_ssize_t, long long> && PY_SSIZE_T_MAX == LLONG_MAX);
static_assert(sizeof(Py_hash_t) == 8 && sizeof(Py_uhash_t) == 8);
// The thread-local key of Windows (a DWORD beside the flag), not a pthread_key_t.
static_assert(sizeof(Py_tss_t) == 8);
// The layouts the modules read fields of: PyObject's header, and a type's flags, an unsigned
// long and so 32 bits here, where the build machine's are 64.
static_assert(sizeof(PyObject) == 16 && offsetof(PyObject, ob_type) == 8 && sizeof(PyVarObject) == 24);
static_assert(sizeof(PyTypeObject::tp_flags) == 4);
