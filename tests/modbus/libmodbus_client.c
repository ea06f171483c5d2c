/* A libmodbus master for txlsim's tests: over TCP to 127.0.0.1:PORT with
 * libmodbus's default unit (255), it writes one register with function 6,
 * writes and reads with function 23 and reads input registers with
 * function 4, printing one line per request:
 *   fc6 ok | fc23 V V V V V | fc4 V V   (or "<fc> error <text>") */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>

static void print_words(const char* what, int n, const uint16_t* w) {
  printf("%s", what);
  for (int i = 0; i < n; ++i) printf(" %u", w[i]);
  printf("\n");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: libmodbus_client PORT\n");
    return 2;
  }
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", atoi(argv[1]));
  if (ctx == NULL || modbus_connect(ctx) != 0) {
    fprintf(stderr, "connect: %s\n", modbus_strerror(errno));
    return 1;
  }
  /* Data addresses: register R is address R - 1. */
  if (modbus_write_register(ctx, 39, 0x1234) == 1) {
    printf("fc6 ok\n");
  } else {
    printf("fc6 error %s\n", modbus_strerror(errno));
  }
  const uint16_t out[3] = {1, 2, 3};
  uint16_t in[5] = {0};
  if (modbus_write_and_read_registers(ctx, 40, 3, out, 39, 5, in) == 5) {
    print_words("fc23", 5, in);
  } else {
    printf("fc23 error %s\n", modbus_strerror(errno));
  }
  if (modbus_read_input_registers(ctx, 39, 2, in) == 2) {
    print_words("fc4", 2, in);
  } else {
    printf("fc4 error %s\n", modbus_strerror(errno));
  }
  fflush(stdout);
  modbus_close(ctx);
  modbus_free(ctx);
  return 0;
}
