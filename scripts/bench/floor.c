/* The floor for the door benchmark: only what any door must do to show its
 * first page. It reads the configuration file, the drop file and the module
 * list of the same board, opens COM1 (the device the benchmark names) raw,
 * writes one page in one write(), then waits in poll() with no time-out until
 * the player sends a key or hangs up. Nothing here is the door's behaviour; it
 * only shows what the hardware and the kernel cost.
 *
 * Usage: floor NODE (run in the program directory, as the door is)
 * Environment: VANTORIX_DRIVE_C, VANTORIX_COM1 */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static char text[65536];

/* The whole of a small file into text; its length, or -1. */
static long slurp(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long length = read(fd, text, sizeof text - 1);
  close(fd);
  if (length >= 0) text[length] = '\0';
  return length;
}

/* "C:\LORD\" on drive C: as a host directory, with a trailing slash. */
static void host_dir(const char* dos, char* out, size_t size) {
  const char* drive = getenv("VANTORIX_DRIVE_C");
  size_t used = (size_t)snprintf(out, size, "%s/", drive ? drive : ".");
  for (const char* c = dos + 3; *c && *c != '\r' && *c != '\n' && used + 1 < size; ++c)
    out[used++] = *c == '\\' ? '/' : *c;
  out[used] = '\0';
}

int main(int argc, char** argv) {
  char game[4096], path[4200], page[8192];
  if (argc < 2 || slurp("vantorix.cfg") < 0) return 1;
  const char* second = strchr(text, '\n');
  host_dir(second ? second + 1 : text, game, sizeof game);
  snprintf(path, sizeof path, "%sINFO.%s", game, argv[1]);
  if (slurp(path) < 0 || slurp("4thparty.dat") < 0) return 1;

  /* The page: a clear, a title, the first eight module names, the prompt. */
  int length = snprintf(page, sizeof page,
                        "\33[2J\33[H\r\n\r\n\33[1;37m  Other Options\r\n"
                        "\33[0;32m-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n");
  int shown = 0, line_number = 0;
  for (char* line = strtok(text, "\r\n"); line && shown < 8; line = strtok(NULL, "\r\n")) {
    if (line[0] == ';' || ++line_number % 2) continue; /* comments and command lines */
    length += snprintf(page + length, sizeof page - (size_t)length,
                       "\33[0;32m  (\33[1;32m%d\33[0;32m) \33[1;37m%s\r\n", ++shown, line);
  }
  length += snprintf(page + length, sizeof page - (size_t)length,
                     "\33[0;32m  (\33[1;32m9\33[0;32m) \33[1;37mMore Other Places\r\n\r\n"
                     "\33[0;32m  Whats your pleasure? : [\33[1mQ\33[0;32m] :");

  const char* device = getenv("VANTORIX_COM1");
  int line = open(device ? device : "/dev/ttyS0", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (line < 0) return 1;
  struct termios modes;
  if (tcgetattr(line, &modes) == 0) {
    cfmakeraw(&modes);
    modes.c_cflag |= CLOCAL;
    tcsetattr(line, TCSANOW, &modes);
  }
  if (write(line, page, (size_t)length) != length) return 1;

  struct pollfd wait = {.fd = line, .events = POLLIN};
  while (poll(&wait, 1, -1) < 0) {
  }
  return 0;
}
