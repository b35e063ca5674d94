// The install guard: POSIX signal handlers, and Windows' console control handler with a helper
// process that outlives the client.
#include "interrupt.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// The staging names of this process: the library's prefix and its process tag, eight hex digits.
const char kStagingPrefix[] = "~porter-copy-";
constexpr size_t kPathMax = 4096;

// Everything the handler needs is laid out before it can run: it may interrupt any code,
// the allocator's included, and so it calls nothing that allocates or takes a lock.
char stagingDirectory[kPathMax];
char ownPrefix[32];
bool armed = false;
// Two messages, one complete while the other is written: the handler may run at any moment of
// a change, and reads the one `currentMessage` names.
char messages[2][kPathMax + 128];
std::atomic<int> currentMessage{0};

const char* Message() { return messages[currentMessage.load()]; }

void SetMessage(const std::string& file) {
  int next = 1 - currentMessage.load();
  std::snprintf(messages[next], sizeof messages[next],
                "\nporter: interrupted while queuing %s; it is queued whole or not at all, the "
                "files before it are queued\n",
                file.c_str());
  currentMessage.store(next);
}

}  // namespace

#if !defined(_WIN32)

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[3];
bool handled[3];

struct LinuxDirent64 {
  unsigned long long ino;
  long long off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// Removes this process's staging files. The handler runs in the thread that was copying, so
// the copy is stopped where it stood and no new staging file can appear meanwhile; a copy that
// was already moved into place is queued whole and no longer carries a staging name.
void RemoveOwnStaging() {
  if (!stagingDirectory[0]) return;
  int dir = open(stagingDirectory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char buffer[8192];
  size_t prefixLength = std::strlen(ownPrefix);
  for (;;) {
    long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + at);
      at += entry->reclen;
      if (std::strncmp(entry->name, ownPrefix, prefixLength) != 0) continue;
      size_t length = std::strlen(entry->name);
      if (length < 4 || std::strcmp(entry->name + length - 4, ".tmp") != 0) continue;
      unlinkat(dir, entry->name, 0);
    }
  }
  close(dir);
}

void OnSignal(int signal) {
  RemoveOwnStaging();
  ssize_t ignored = write(STDERR_FILENO, Message(), std::strlen(Message()));
  (void)ignored;
  // Ends as the signal ends a process, so that a shell or script sees it was interrupted.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigaction(signal, &standard, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace

InstallGuard::InstallGuard(const std::string& directory) {
  std::snprintf(stagingDirectory, sizeof stagingDirectory, "%s",
                directory.size() < kPathMax ? directory.c_str() : "");
  std::snprintf(ownPrefix, sizeof ownPrefix, "%s%08x", kStagingPrefix,
                static_cast<unsigned>(getpid()));
  SetMessage("a file");
  for (size_t i = 0; i < 3; ++i) {
    struct sigaction now {};
    sigaction(kSignals[i], nullptr, &now);
    // A signal ignored when the client started (nohup, a background job) stays ignored.
    handled[i] = now.sa_handler != SIG_IGN;
    if (!handled[i]) continue;
    struct sigaction mine {};
    mine.sa_handler = OnSignal;
    sigfillset(&mine.sa_mask);
    sigaction(kSignals[i], &mine, &previous[i]);
  }
  armed = true;
}

InstallGuard::~InstallGuard() {
  for (size_t i = 0; i < 3; ++i) {
    if (handled[i]) sigaction(kSignals[i], &previous[i], nullptr);
  }
  armed = false;
}

void InstallGuard::Queuing(const std::string& file) { SetMessage(file); }

int RemoveStagingAfterExit(int, char**) { return 2; }

#else

namespace {

HANDLE mainThread = nullptr;

bool IsOwnStaging(const char* name) {
  size_t length = std::strlen(name);
  return std::strncmp(name, ownPrefix, std::strlen(ownPrefix)) == 0 && length >= 4 &&
         std::strcmp(name + length - 4, ".tmp") == 0;
}

// The control handler runs in a thread of its own while the copy goes on in the main thread:
// the copy is frozen, a helper is started that removes the staging copies once this process is
// gone (they cannot be removed while the frozen copy holds them open), and the process ends
// without running the library's detach over the copy it interrupted.
BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  if (!armed) return FALSE;
  SuspendThread(mainThread);
  HANDLE self = nullptr;
  if (stagingDirectory[0] && DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(),
                                             GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0)) {
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    static char command[kPathMax + 2 * MAX_PATH];
    if (length > 0 && length < sizeof program) {
      std::snprintf(command, sizeof command, "\"%s\" __unstage %llu %s \"%s\"", program,
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(self)), ownPrefix,
                    stagingDirectory);
      // The helper inherits the handle of this process and nothing else: no standard handle,
      // so that a pipe this client writes to ends with it. Detached from the console, a second
      // Ctrl-C does not end it before its work is done.
      for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        SetHandleInformation(GetStdHandle(which), HANDLE_FLAG_INHERIT, 0);
      }
      STARTUPINFOA startup{};
      startup.cb = sizeof startup;
      startup.dwFlags = STARTF_USESTDHANDLES;
      PROCESS_INFORMATION process{};
      if (CreateProcessA(program, command, nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                         nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
      }
    }
  }
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), Message(), static_cast<DWORD>(std::strlen(Message())),
            &written, nullptr);
  TerminateProcess(GetCurrentProcess(), 130);
  return TRUE;
}

}  // namespace

InstallGuard::InstallGuard(const std::string& directory) {
  std::snprintf(stagingDirectory, sizeof stagingDirectory, "%s",
                directory.size() < kPathMax ? directory.c_str() : "");
  std::snprintf(ownPrefix, sizeof ownPrefix, "%s%08lx", kStagingPrefix,
                static_cast<unsigned long>(GetCurrentProcessId()));
  SetMessage("a file");
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread,
                  THREAD_SUSPEND_RESUME, FALSE, 0);
  armed = true;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

InstallGuard::~InstallGuard() {
  SetConsoleCtrlHandler(OnControl, FALSE);
  armed = false;
  if (mainThread) CloseHandle(mainThread);
  mainThread = nullptr;
}

void InstallGuard::Queuing(const std::string& file) { SetMessage(file); }

int RemoveStagingAfterExit(int argc, char** argv) {
  // __unstage HANDLE PREFIX DIRECTORY
  if (argc != 3) return 2;
  std::snprintf(ownPrefix, sizeof ownPrefix, "%s", argv[1]);
  HANDLE client =
      reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_strtoui64(argv[0], nullptr, 10)));
  // The client ends at once; should it not, its copies are still held and cannot go.
  if (WaitForSingleObject(client, 60000) != WAIT_OBJECT_0) return 1;
  CloseHandle(client);
  std::string pattern = std::string(argv[2]) + "\\" + argv[1] + "*.tmp";
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsOwnStaging(found.cFileName)) {
      continue;
    }
    DeleteFileA((std::string(argv[2]) + "\\" + found.cFileName).c_str());
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return 0;
}

#endif
