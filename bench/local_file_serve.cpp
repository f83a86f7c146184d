// Serves one file through the local-file server and prints its address, for the streaming
// benchmark (bench/local_file_stream.sh). Runs until it is sent SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "shell/local_file_server.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Blocked before the server's thread starts, so that only sigwait below receives them.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto server = tovra::LocalFileServer::start("tovra://localhost");
  if (!server) {
    std::fprintf(stderr, "the server could not listen\n");
    return 1;
  }
  std::cout << server->url_for(std::filesystem::absolute(argv[1]).string()) << std::endl;
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  return 0;
}
