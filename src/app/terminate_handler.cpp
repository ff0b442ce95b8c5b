// What std::terminate says before it aborts, in the program only.
//
// The C++ runtime's own handler prints the type of the exception that ended
// the run with its name demangled, and in a static program that brings the
// whole demangler along: some 49 kB of a file every board copies, for a path
// no run should take (every role catches what it throws). This one says the
// same with the type's name as the compiler spelled it, and aborts as the
// runtime's does, so the exit guard still puts the terminal back on SIGABRT.
// budget: program file (49 kB, without which it is 1.24 of the 1.25 MB)
#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace {

void say(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

bool terminating = false;

}  // namespace

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  if (terminating) {
    say("terminate called recursively\n");
    std::abort();
  }
  terminating = true;
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) {
    say("terminate called without an active exception\n");
    std::abort();
  }
  say("terminate called after throwing an instance of '");
  const char* name = type->name();
  say(name[0] == '*' ? name + 1 : name);
  say("'\n");
  try {
    throw;
  } catch (const std::exception& error) {
    say("  what():  ");
    say(error.what());
    say("\n");
  } catch (...) {
  }
  std::abort();
}

}  // namespace __gnu_cxx
