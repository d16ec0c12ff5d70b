// Imports ws2_32 statically, so Windows would search the program's folder for
// it first; the import check must reject it.
#include <winsock2.h>

int wmain() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data);
}
