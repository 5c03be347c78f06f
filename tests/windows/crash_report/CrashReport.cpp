// Linked into the Windows GoogleTest programs: a crash ends the program at
// once, with one line on standard error that says what happened where (the
// exception's code, the address, the module and the address to give
// addr2line for it, the test under way), and the exception's code as the
// exit status. Without it Wine starts its debugger, which can hold the
// program until the test command's time limit.
//
// The filter runs in a process that may have corrupted its own heap: it
// formats into a buffer on the stack and writes it with WriteFile, without
// the heap or the C library's streams.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace {

// The part of `aPath` after its last separator.
const char* BaseName(const char* aPath) {
  const char* name = aPath;
  for (const char* c = aPath; *c; ++c) {
    if (*c == '\\' || *c == '/') name = c + 1;
  }
  return name;
}

// Where `aAddress` would be had `aModule` loaded at its preferred base: the
// address its symbols (addr2line, objdump) use.
uintptr_t LinkedAddress(HMODULE aModule, uintptr_t aAddress) {
  const auto base = reinterpret_cast<uintptr_t>(aModule);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return aAddress - base + static_cast<uintptr_t>(nt->OptionalHeader.ImageBase);
}

// A line put together without allocating; what does not fit is cut off.
class Line {
 public:
  __attribute__((format(gnu_printf, 2, 3))) void Add(const char* aFormat, ...) {
    va_list arguments;
    va_start(arguments, aFormat);
    const int added = std::vsnprintf(mText + mLength, sizeof mText - mLength, aFormat, arguments);
    va_end(arguments);
    if (added > 0) mLength = std::min(mLength + static_cast<size_t>(added), sizeof mText - 2);
  }

  void Write(HANDLE aOut) {
    mText[mLength] = '\n';
    DWORD written = 0;
    WriteFile(aOut, mText, static_cast<DWORD>(mLength + 1), &written, nullptr);
  }

 private:
  char mText[MAX_PATH + 512];
  size_t mLength = 0;
};

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* aPointers) {
  const EXCEPTION_RECORD* record = aPointers->ExceptionRecord;
  const auto address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
  Line line;
  line.Add("crash: exception 0x%08lx at 0x%llx", record->ExceptionCode,
           static_cast<unsigned long long>(address));
  HMODULE module = nullptr;
  char path[MAX_PATH];
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(record->ExceptionAddress), &module) &&
      GetModuleFileNameA(module, path, sizeof path) > 0) {
    line.Add(" in %s (addr2line 0x%llx)", BaseName(path),
             static_cast<unsigned long long>(LinkedAddress(module, address)));
  }
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
    const ULONG_PTR kind = record->ExceptionInformation[0];
    line.Add(", %s 0x%llx",
             kind == 0   ? "reading"
             : kind == 1 ? "writing"
                         : "executing",
             static_cast<unsigned long long>(record->ExceptionInformation[1]));
  }
  line.Add(", thread %lu", GetCurrentThreadId());
  if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    line.Add(", in %s.%s", test->test_suite_name(), test->name());
  }
  line.Write(GetStdHandle(STD_ERROR_HANDLE));
  TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

// Before main, so that a crash in the tests' static setup is reported too.
const struct Installer {
  Installer() { SetUnhandledExceptionFilter(ReportCrash); }
} kInstaller;

}  // namespace
