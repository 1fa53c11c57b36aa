// How the stand-in's functions cross the boundaries of its libraries. On Windows it is two
// DLLs, as the host's libraries are: libmx.dll (QV_STANDIN_API) and libmex.dll, which holds the
// error routine (QV_ERROR_ROUTINE_API); each is built with its own macro defined. On Linux it is
// one shared library.
#pragma once

#if defined(_WIN32)
#if defined(QV_BUILDING_STANDIN)
#define QV_STANDIN_API __declspec(dllexport)
#else
#define QV_STANDIN_API __declspec(dllimport)
#endif
#if defined(QV_BUILDING_ERROR_ROUTINE)
#define QV_ERROR_ROUTINE_API __declspec(dllexport)
#else
#define QV_ERROR_ROUTINE_API __declspec(dllimport)
#endif
#else
#define QV_STANDIN_API __attribute__((visibility("default")))
#define QV_ERROR_ROUTINE_API __attribute__((visibility("default")))
#endif
