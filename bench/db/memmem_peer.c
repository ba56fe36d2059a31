/* The peer of exact search: memmem over the whole database text, for a
 * pattern that does not occur, repeated.
 * usage: memmem_peer DATABASE PATTERN REPEATS */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  FILE *f = fopen(argv[1], "rb");
  if (!f) return 1;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  char *text = malloc(n);
  if (fread(text, 1, n, f) != (size_t)n) return 1;
  int reps = atoi(argv[3]);
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  long found = 0;
  for (int i = 0; i < reps; i++) found += memmem(text, n, argv[2], strlen(argv[2])) != NULL;
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("%.6f s per search (%ld found)\n", ((b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) * 1e-9) / reps, found);
  return 0;
}
