#!/usr/bin/env bash
# Runs the tests of the AVX-512 builds on an emulated AVX-512 processor, for machines
# without one (where those cases skip). Slow, so CI does not run it.
#   scripts/avx512_emulated.sh [BUILD_DIR] [GTEST_FILTER]
#     BUILD_DIR     a configured build with KV_TESTS=ON (default build-rel); the test
#                   binary is built first
#     GTEST_FILTER  default for the dsp tests: every case that runs at level 9, less the
#                   equivalence checks of the other builds (slow, and nothing AVX-512 in
#                   them), the cases that need the build tree (KernelObjects, DspInfo),
#                   and the long-double sweep, whose reference comes from x87
#                   instructions that Bochs computes less exactly than hardware
#   KV_EMU_TEST     the test binary's target (default kiverno_dsp_test, else the default
#                   filter is '*avx512*:*Avx512*': kiverno_platform_test runs the real
#                   FFT's AVX-512 build)
#   KV_EMU_TIMEOUT  seconds before the emulator is stopped (default 5400)
#   KV_EMU_WORK     the folder for the image and the output (default BUILD_DIR/avx512-emu)
#
# Bochs emulates a Skylake-X (AVX512F/DQ/BW/VL) and boots Debian's cloud kernel from a
# small ISO whose initramfs holds the test binary, its shared libraries and a tiny init.
# The kernel is told to leave out XSAVES/XSAVEC: Bochs 2.7 reports the uncompacted save
# area size for the compacted format, and Linux then turns XSAVE (and with it AVX) off.
# Exits with the test binary's status.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-rel}")
target=${KV_EMU_TEST:-kiverno_dsp_test}
default_filter='*avx512*:*Avx512*'
if [ "$target" = kiverno_dsp_test ]; then
  default_filter='*-KernelObjects.*:DspInfo.*:VectorMath.DoubleSweepAgainstLongDoubleLibm'
  default_filter+=':*Equivalence.*/baseline:*Equivalence.*/avx2:*EquivalenceAtLevel.*/level0:*EquivalenceAtLevel.*/level8'
fi
filter=${2:-$default_filter}
work=${KV_EMU_WORK:-$build/avx512-emu}

packages=(bochs bochsbios bochs-x xvfb xauth isolinux syslinux-common xorriso cpio gcc libc6-dev)
. scripts/debian_packages.sh
install_debian_packages "${packages[@]}"

cmake --build "$build" --target "$target" -j4
test_binary=$(find "$build" -maxdepth 2 -name "$target" -type f -perm -u+x | head -n 1)
mkdir -p "$work"
cd "$work"

# The kernel package is only unpacked, never installed, and kept for later runs.
kernel=$build/avx512-emu-kernel
if ! ls "$kernel"/boot/vmlinuz-* >/dev/null 2>&1; then
  image=$(apt-cache depends linux-image-cloud-amd64 | awk '/Depends: linux-image-/ {print $2; exit}')
  rm -rf "$kernel" && mkdir -p "$kernel"
  (cd "$kernel" && apt-get download "$image" && dpkg-deb -x ./"$image"_*.deb . && rm ./*.deb)
fi

# PID 1: runs the tests with the filter, prints their status, and asks Bochs to quit
# through its shutdown port.
cat >init.c <<'EOF'
#include <stdio.h>
#include <sys/io.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
int main(void) {
  mkdir("/proc", 0755);
  mount("proc", "/proc", "proc", 0, 0);
  mkdir("/tmp", 01777);
  mount("tmpfs", "/tmp", "tmpfs", 0, 0);
  static char filter[4096] = "--gtest_filter=";
  FILE* f = fopen("/filter", "r");
  if (f) {
    size_t n = fread(filter + 15, 1, sizeof filter - 16, f);
    filter[15 + n] = 0;
    fclose(f);
  }
  printf("KVEMU start\n");
  fflush(stdout);
  pid_t p = fork();
  if (p == 0) {
    char* argv[] = {"/test", filter, 0};
    char* envp[] = {"TMPDIR=/tmp", "HOME=/tmp", 0};
    execve(argv[0], argv, envp);
    _exit(127);
  }
  int st = 0;
  waitpid(p, &st, 0);
  printf("KVEMU exit %d\n", WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
  fflush(stdout);
  tcdrain(1);
  sleep(1);
  if (ioperm(0x8900, 1, 1) == 0)
    for (const char* s = "Shutdown"; *s; ++s) outb(*s, 0x8900);
  for (;;) pause();
}
EOF
gcc -O2 -static init.c -o init

rm -rf initramfs iso && mkdir -p initramfs iso/isolinux
cp init initramfs/
cp "$test_binary" initramfs/test
printf '%s' "$filter" >initramfs/filter
for lib in $(ldd "$test_binary" | grep -o '/[^ ]*'); do
  mkdir -p "initramfs$(dirname "$lib")"
  cp -L "$lib" "initramfs$lib"
done
(cd initramfs && find . | cpio -o -H newc --quiet | gzip -1 >../iso/initrd.gz)
cp "$kernel"/boot/vmlinuz-* iso/vmlinuz
cp /usr/lib/ISOLINUX/isolinux.bin /usr/lib/syslinux/modules/bios/ldlinux.c32 iso/isolinux/
cat >iso/isolinux/isolinux.cfg <<'EOF'
DEFAULT kv
PROMPT 0
TIMEOUT 0
LABEL kv
  KERNEL /vmlinuz
  APPEND initrd=/initrd.gz console=ttyS0,115200 quiet loglevel=3 nosmp noapic mitigations=off clearcpuid=xsaves,xsavec
EOF
xorriso -as mkisofs -quiet -o kv.iso -b isolinux/isolinux.bin -c isolinux/boot.cat -no-emul-boot \
  -boot-load-size 4 -boot-info-table iso 2>/dev/null

cat >bochsrc <<'EOF'
display_library: x
megs: 2048
cpu: model=corei7_skylake_x, count=1, ips=200000000
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/bochs/VGABIOS-lgpl-latest
ata0-master: type=cdrom, path=kv.iso, status=inserted
boot: cdrom
com1: enabled=1, mode=file, dev=serial.txt
speaker: enabled=0
log: bochs.log
panic: action=fatal
error: action=ignore
info: action=ignore
debug: action=ignore
clock: sync=none, time0=local
EOF

rm -f serial.txt
echo "booting the emulator: the run takes about half an hour; follow it in $work/serial.txt"
# Debian's Bochs has its debugger built in: "c" starts the run. The X display it opens
# goes to a private Xvfb.
printf 'c\nquit\n' | xvfb-run -a timeout "${KV_EMU_TIMEOUT:-5400}" bochs -q -f bochsrc >bochs.out 2>&1 || true
if ! grep -aq '^KVEMU start' serial.txt 2>/dev/null; then
  echo "the guest never started the tests; see $work/serial.txt and $work/bochs.out" >&2
  exit 2
fi
sed -n '/^KVEMU start/,$p' serial.txt | tr -d '\r'
status=$(tr -d '\r' <serial.txt | sed -n 's/^KVEMU exit \([0-9]*\)$/\1/p')
if [ -z "$status" ]; then
  echo "the emulator stopped before the tests ended (KV_EMU_TIMEOUT=${KV_EMU_TIMEOUT:-5400})" >&2
  exit 2
fi
exit "$status"
