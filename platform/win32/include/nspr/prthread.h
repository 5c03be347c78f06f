// Thread start and join with NSPR's calls, for Windows builds (Debian's NSPR
// has no Windows build). Only joinable threads are offered: their one user
// joins every thread it starts.
#pragma once

#include "prtypes.h"

typedef struct PRThread PRThread;

typedef enum { PR_USER_THREAD, PR_SYSTEM_THREAD } PRThreadType;
typedef enum {
  PR_PRIORITY_LOW,
  PR_PRIORITY_NORMAL,
  PR_PRIORITY_HIGH,
  PR_PRIORITY_URGENT
} PRThreadPriority;
typedef enum { PR_LOCAL_THREAD, PR_GLOBAL_THREAD, PR_GLOBAL_BOUND_THREAD } PRThreadScope;
typedef enum { PR_JOINABLE_THREAD, PR_UNJOINABLE_THREAD } PRThreadState;

// A new thread running `aStart(aArgument)`, or null. Fails for
// PR_UNJOINABLE_THREAD; type, priority and scope are taken as given and
// change nothing on Windows.
PRThread* PR_CreateThread(PRThreadType aType, void (*aStart)(void* aArgument), void* aArgument,
                          PRThreadPriority aPriority, PRThreadScope aScope, PRThreadState aState,
                          PRUint32 aStackSize);

// Waits for the thread to end and frees it.
PRStatus PR_JoinThread(PRThread* aThread);
