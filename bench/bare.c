/* The floor for the benchmark: the same job and the same output bytes as
 * velkin, with only the system calls that the job needs. POSIX, C99. */
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Bytes [0, used) of buf wait to be written. put() flushes the moment buf is full, so it always
   starts with room for at least one more byte. */
static char buf[128];
static size_t used;

static void flush_out(void) {
  size_t done = 0;
  /* write() may take fewer bytes than asked, so the rest is sent again from where it stopped. */
  while (done < used) {
    ssize_t n = write(1, buf + done, used - done);
    if (n <= 0) _exit(1);
    done += (size_t)n;
  }
  used = 0;
}

static void put(const char *s, size_t n) {
  while (n > 0) {
    /* With used at 120 and n at 20, the first pass copies 8 bytes and flushes, the second copies
       12. */
    size_t k = sizeof buf - used < n ? sizeof buf - used : n;
    memcpy(buf + used, s, k);
    used += k;
    s += k;
    n -= k;
    if (used == sizeof buf) flush_out();
  }
}

static void puts_line(const char *s) {
  put(s, strlen(s));
  put("\r\n", 2);
}

static int is_tdb(const char *name) {
  size_t n = strlen(name);
  const char *e = name + n - 4;
  if (n < 4 || e[0] != '.') return 0;
  /* Setting bit 0x20 turns 'T' (0x54) into 't' (0x74), so .TDB and .tdb both pass. */
  return (e[1] | 0x20) == 't' && (e[2] | 0x20) == 'd' && (e[3] | 0x20) == 'b';
}

int main(int argc, char **argv) {
  static const char hex[] = "0123456789ABCDEF";
  puts_line("velkin v. 1.0 compiled 19.02.2013 12:50:58");
  puts_line("(c) 2026 The velkin authors");
  puts_line("  Show Family ID of Garmin Map reading from TDB file.");
  for (int i = 1; i < argc; ++i) {
    struct stat st;
    put("File ", 5);
    put(argv[i], strlen(argv[i]));
    if (stat(argv[i], &st) != 0 || S_ISDIR(st.st_mode)) {
      puts_line(" does not exist");
      continue;
    }
    put("\r\n", 2);
    if (!is_tdb(argv[i])) {
      puts_line("  is not a TDB file.");
      continue;
    }
    unsigned char id[2] = {0, 0};
    int fd = open(argv[i], O_RDONLY);
    if (fd < 0) return 1;
    /* In a file of five bytes or fewer pread() returns 0, not an error, and id keeps its zeros. */
    if (pread(fd, id, 2, 5) < 0) id[0] = id[1] = 0;
    close(fd);
    char line[] = "  FID: 00 00";
    line[7] = hex[id[0] >> 4];
    line[8] = hex[id[0] & 15];
    line[10] = hex[id[1] >> 4];
    line[11] = hex[id[1] & 15];
    puts_line(line);
  }
  flush_out();
  return 0;
}
