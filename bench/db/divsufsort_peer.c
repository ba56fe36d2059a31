/* The peer of the first database load: reads a tagged database, gathers the
 * residues of its SEQ tags into one string and builds its suffix array with
 * libdivsufsort, written to a file as 32-bit offsets.
 * usage: divsufsort_peer DATABASE OUTPUT */
#include <divsufsort.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  FILE *f = fopen(argv[1], "rb");
  if (!f) return 1;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *text = malloc(n + 1);
  if (fread(text, 1, n, f) != (size_t)n) return 1;
  fclose(f);
  text[n] = 0;
  char *res = malloc(n);
  long m = 0;
  for (char *p = strstr(text, "<SEQ>"); p; p = strstr(p, "<SEQ>")) {
    p += 5;
    while (*p && *p != '<') res[m++] = *p++;
  }
  saidx_t *sa = malloc(sizeof(saidx_t) * m);
  if (divsufsort((sauchar_t *)res, sa, m) != 0) return 1;
  FILE *out = fopen(argv[2], "wb");
  fwrite(sa, sizeof(saidx_t), m, out);
  fclose(out);
  printf("%ld residues\n", m);
  return 0;
}
