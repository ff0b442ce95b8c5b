/*
 * Runs another program by fork and exec and hands back the raw wait status, which did_not_start
 * then interprets. Exit code 127 links the two: the child leaves with it when exec fails, and the
 * check looks for it. Two ASCII character tests stand beside them.
 */
#include "stand_in_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace vantorix::tools {

namespace {

constexpr int kCannotStartExit = 127;

void write_to_standard_error(std::string_view text) {
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

ProgramRun run_program(const std::vector<std::string>& words, bool search_path,
                       std::string_view cannot_start_note) {
  // argv points into these copies, so they must stay unchanged until exec.
  std::vector<std::string> arguments = words;
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(word.data());
  argv.push_back(nullptr);

  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction old_interrupt{};
  struct sigaction old_quit{};
  // Set before the fork, so Ctrl+C cannot end the parent once a child exists.
  sigaction(SIGINT, &ignore, &old_interrupt);
  sigaction(SIGQUIT, &ignore, &old_quit);

  // Buffered output must come out before the child's own.
  std::cout.flush();
  std::cerr.flush();
  ProgramRun run;
  const pid_t child = fork();
  if (child == 0) {
    // Ignored signals stay ignored across exec, so the child restores them first.
    sigaction(SIGINT, &old_interrupt, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    if (search_path) {
      execvp(argv[0], argv.data());
    } else {
      execv(argv[0], argv.data());
    }
    // Reached only when exec failed; saved before the writes can change errno.
    const int error = errno;
    if (!cannot_start_note.empty()) {
      write_to_standard_error(cannot_start_note);
      write_to_standard_error(std::strerror(error));
      write_to_standard_error(")\n");
    }
    _exit(kCannotStartExit);
  }
  if (child < 0) {
    run.fork_error = errno;
  } else {
    run.forked = true;
    // EINTR means a handled signal broke the wait, not that the child ended.
    while (waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
    }
  }
  sigaction(SIGINT, &old_interrupt, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return run;
}

bool did_not_start(const ProgramRun& run) {
  // A child killed by a signal counts as started.
  return !run.forked || (WIFEXITED(run.status) && WEXITSTATUS(run.status) == kCannotStartExit);
}

}  // namespace vantorix::tools
