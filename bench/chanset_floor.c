/* The least a fixed-channel loader can do: the same console write and the */
/* same 40 one-byte port writes, and nothing else. The cost floor for a run. */
#include <unistd.h>
int main(void) {
  static const char line[] = "Impostata frequenza  433425  Mhz...\r\n";
  static const unsigned char frame[40] = {2,0,2,0,11,9,2,0,2,0,2,0,2,0,3,1,3,1,3,1,10,8,11,9,2,0,3,1,3,1,2,0,2,0,11,9,2,0,4,0};
  write(1, line, sizeof line - 1);
  for (int i = 0; i < 40; ++i) write(3, &frame[i], 1);
  return 0;
}
