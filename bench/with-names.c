/* with-names LIST PROGRAM [ARG...]: runs PROGRAM with its ARGs and then
 * every line of LIST as arguments. hyperfine takes each command as one
 * string, and Linux caps one string at 128 KiB: too small for 20,000 names.
 * Every contender is started this way, so all pay the same. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: with-names LIST PROGRAM [ARG...]\n");
    return 2;
  }
  FILE *list = fopen(argv[1], "rb");
  if (!list) {
    perror(argv[1]);
    return 2;
  }
  size_t cap = 1024, n = 0;
  char **args = malloc(cap * sizeof *args);
  for (int i = 2; i < argc; ++i) args[n++] = argv[i];
  char *line = NULL;
  size_t size = 0;
  ssize_t len;
  while ((len = getline(&line, &size, list)) > 0) {
    if (line[len - 1] == '\n') line[--len] = '\0';
    if (n + 2 > cap) args = realloc(args, (cap *= 2) * sizeof *args);
    args[n++] = strdup(line);
  }
  args[n] = NULL;
  execv(args[0], args);
  perror(args[0]);
  return 127;
}
