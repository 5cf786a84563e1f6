// Placeholder: writes an empty generated unit (the generator is being written).
#include <cstdio>
int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fputs("// generated\n", out);
  return std::fclose(out) == 0 ? 0 : 1;
}
