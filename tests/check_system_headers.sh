#!/bin/sh
# Fails when a source outside the *_posix.cpp files includes a system header
# of the platform layer or reads the clock directly.
cd "$1" || exit 2
hits=$(grep -n -E '#include <(termios|poll|sys/ioctl|dirent|glob|sys/socket|sys/file|fcntl|unistd|pty|sys/wait|signal|sys/un|netinet/in|arpa/inet)\.h>|clock_gettime' \
        -r kit app admin --include='*.cpp' --include='*.h' | grep -v '_posix\.cpp:')
if [ -n "$hits" ]; then
  echo "system headers outside the platform layer:"
  echo "$hits"
  exit 1
fi
exit 0
