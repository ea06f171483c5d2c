/* A libmodbus slave for the link tests and benchmarks: RTU on a serial
 * device (9600 8N1, slave 1) or TCP on 127.0.0.1 at a port the system picks.
 *
 * Holding registers 0..1999 start as (7 * address + 3) mod 65536.  Prints
 * "READY" (RTU) or "PORT <n>" (TCP) on standard output once it serves, and
 * ends when standard input closes or, for TCP, when its client goes away.
 * libmodbus has no ASCII mode. */
#include <arpa/inet.h>
#include <errno.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum { kRegisters = 2000 };

static int stdin_closed(void) {
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  char c;
  return poll(&p, 1, 0) == 1 && read(STDIN_FILENO, &c, 1) <= 0;
}

/* Serves requests until stdin closes or the connection ends. */
static void serve(modbus_t* ctx, modbus_mapping_t* map, int fd) {
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  for (;;) {
    struct pollfd p[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[1].revents != 0 && stdin_closed()) return;
    if ((p[0].revents & POLLIN) == 0) {
      if (p[0].revents != 0) return;
      continue;
    }
    const int n = modbus_receive(ctx, query);
    if (n > 0) {
      modbus_reply(ctx, query, n, map);
    } else if (n < 0 && errno != EMBBADCRC && errno != EMBBADSLAVE && errno != ETIMEDOUT) {
      return; /* the connection is gone */
    }
  }
}

int main(int argc, char** argv) {
  const int tcp = argc == 2 && strcmp(argv[1], "tcp") == 0;
  if (!tcp && !(argc == 3 && strcmp(argv[1], "rtu") == 0)) {
    fprintf(stderr, "usage: libmodbus_server rtu DEVICE | tcp\n");
    return 2;
  }
  modbus_mapping_t* map = modbus_mapping_new(0, 0, kRegisters, 0);
  for (int a = 0; a < kRegisters; ++a) map->tab_registers[a] = (uint16_t)(7 * a + 3);

  if (tcp) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    const int listener = modbus_tcp_listen(ctx, 1);
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    if (listener < 0 || getsockname(listener, (struct sockaddr*)&a, &len) != 0) {
      fprintf(stderr, "cannot listen: %s\n", modbus_strerror(errno));
      return 1;
    }
    printf("PORT %d\n", ntohs(a.sin_port));
    fflush(stdout);
    /* One client after the other, so a reconnecting client is served too. */
    for (;;) {
      struct pollfd p[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      if (poll(p, 2, -1) < 0 && errno != EINTR) break;
      if (p[1].revents != 0 && stdin_closed()) break;
      if ((p[0].revents & POLLIN) == 0) continue;
      int s = listener;
      const int client = modbus_tcp_accept(ctx, &s);
      if (client < 0) break;
      serve(ctx, map, client);
      close(client);
    }
    close(listener);
    modbus_free(ctx);
  } else {
    modbus_t* ctx = modbus_new_rtu(argv[2], 9600, 'N', 8, 1);
    if (ctx == NULL || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
      fprintf(stderr, "cannot open %s: %s\n", argv[2], modbus_strerror(errno));
      return 1;
    }
    printf("READY\n");
    fflush(stdout);
    serve(ctx, map, modbus_get_socket(ctx));
    modbus_close(ctx);
    modbus_free(ctx);
  }
  modbus_mapping_free(map);
  return 0;
}
