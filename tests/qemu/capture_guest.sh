#!/bin/sh
# End to end on an emulated PC: boots a QEMU guest of a captured kind (the
# command line of the shared captures, software emulation as there), runs a
# static i386 build of `hmpc capture` in it as root, and replays the profile
# it wrote. The kinds:
#   pc-p2   i440FX, Pentium II, the disk and the CD-ROM on legacy IDE;
#   q35-p3  ICH9, Pentium III, the two disks and the DVD-ROM on AHCI ports,
#           served by the BIOS without a legacy task file.
# The whole report must equal tests/e2e/expected/KIND.txt but for the lines
# a capture cannot know:
#   line 2 ("at  5:06:20 on ..."): the DOS time is the guest's CMOS clock at
#     capture time (-rtc base=2002-03-04T05:06:07 plus the boot), not the
#     time of the original capture;
#   "CPU:": the clock rate is what this guest's kernel measured of the host's
#     time-stamp counter.
# Exit 77 (skipped) without qemu-system-x86_64, a 32-bit static C++ build or
# the guest kit (scripts/qemu-kit). KVM is not used: under a hypervisor the
# Pentium II guest hung in the kernel's decompressor, and the captures were
# made in software emulation too.
# Usage: capture_guest.sh SOURCE_DIR BUILD_DIR KIND [KIT]
set -u
src=$1
build=$2
kind=$3
kit=${4:-${HMPC_QEMU_KIT:-$build/qemu-kit}}
skip() { echo "SKIPPED: $*"; exit 77; }
case $kind in
  pc-p2 | q35-p3) ;;
  *) echo "capture_guest.sh: unknown kind '$kind' (pc-p2, q35-p3)" >&2; exit 64 ;;
esac
command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64 (package qemu-system-x86)"
[ -f "$kit/vmlinuz" ] && [ -x "$kit/busybox" ] && [ -d "$kit/modules" ] ||
  skip "no guest kit in $kit (scripts/qemu-kit)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# The capture program: static, i386, for an i686 (Pentium Pro) or later.
g++ -std=c++20 -m32 -march=pentium2 -static -O2 -I"$src" -o "$work/hmpc" "$src"/capture/*.cpp \
  2>"$work/g++.log" || { cat "$work/g++.log"; skip "no 32-bit static C++ build (package g++-multilib)"; }

# The initramfs: busybox, the init, the capture program and the drivers:
# the disks' (legacy IDE and AHCI), the CMOS's (/dev/nvram) and EDD's.
root=$work/root
mkdir -p "$root/bin" "$root/lib/modules"
cp "$kit/busybox" "$root/bin/busybox"
cp "$src/tests/qemu/guest-init.sh" "$root/init"
cp "$work/hmpc" "$root/hmpc"
chmod 755 "$root/init" "$root/hmpc" "$root/bin/busybox"
: > "$root/modules.load"
for module in drivers/scsi/scsi_common drivers/scsi/scsi_mod drivers/ata/libata drivers/ata/ata_piix \
  drivers/ata/libahci drivers/ata/ahci \
  crypto/crct10dif_common crypto/crct10dif_generic lib/crc-t10dif lib/crc64 \
  crypto/crc64_rocksoft_generic lib/crc64-rocksoft block/t10-pi drivers/scsi/sd_mod \
  drivers/cdrom/cdrom drivers/scsi/sr_mod drivers/char/nvram drivers/firmware/edd; do
  file=$kit/modules/kernel/$module.ko
  [ -f "$file" ] || continue
  cp "$file" "$root/lib/modules/"
  echo "$(basename "$file")" >> "$root/modules.load"
done
(cd "$root" && find . | "$kit/busybox" cpio -o -H newc 2>/dev/null | gzip -1) > "$work/initramfs.gz" ||
  fail "cannot build the initramfs"

# The captured 512 MiB disk (all kinds) as the guest saw it where a BIOS and
# the capture read it: the first MiB and the two extended boot records; the
# 128 MiB disk of q35-p3 by its master boot record.
disk=$work/disk512.img
dd if="$src/tests/captures/pc-p2/disk-sectors.bin" of="$disk" bs=1M count=1 2>/dev/null
dd if="$src/tests/captures/media/disk512-ebr-sectors.bin" of="$disk" bs=512 skip=0 seek=411648 count=1 conv=notrunc 2>/dev/null
dd if="$src/tests/captures/media/disk512-ebr-sectors.bin" of="$disk" bs=512 skip=1 seek=618496 count=1 conv=notrunc 2>/dev/null
truncate -s 512M "$disk"
small=$work/disk128.img
cp "$src/machines/q35-p3/disks/sdb-mbr.bin" "$small"
truncate -s 128M "$small"
truncate -s 1474560 "$work/floppy144.img"

console=$work/serial-console.log
append="console=ttyS0,115200 loglevel=1 panic=10 nokaslr hmpc_profile=$kind"
case $kind in
  pc-p2)
    set -- -M pc -cpu pentium2 -m 128 -serial "file:$console" -serial null -parallel null \
      -drive "file=$disk,format=raw,if=none,id=hd0,snapshot=on" -device ide-hd,drive=hd0,bus=ide.0,unit=0 \
      -drive if=none,id=cd0,media=cdrom,readonly=on -device ide-cd,drive=cd0,bus=ide.1,unit=0 \
      -drive "file=$work/floppy144.img,format=raw,if=none,id=fd0,snapshot=on" -device floppy,drive=fd0,unit=0 \
      -vga cirrus -device ES1370,audiodev=snd0 -device rtl8139 -usb \
      -append "$append hmpc_wait=sda,sr0" ;;
  q35-p3)
    set -- -M q35 -cpu pentium3 -m 512 -serial "file:$console" -parallel null \
      -drive "file=$disk,format=raw,if=none,id=hd0,snapshot=on" -device ide-hd,drive=hd0,bus=ide.0 \
      -drive if=none,id=cd0,media=cdrom,readonly=on -device ide-cd,drive=cd0,bus=ide.1 \
      -drive "file=$small,format=raw,if=none,id=hd1,snapshot=on" -device ide-hd,drive=hd1,bus=ide.2 \
      -vga std -device intel-hda,id=hda0 -device hda-duplex,bus=hda0.0,audiodev=snd0 \
      -device pcie-root-port,id=rp1,chassis=1,slot=1,bus=pcie.0,addr=0x1c -device e1000e,bus=rp1 \
      -device i82801b11-bridge,id=dmi2pci,bus=pcie.0,addr=0x1e \
      -device pci-bridge,id=br1,chassis_nr=2,bus=dmi2pci,addr=0x1 \
      -device rtl8139,bus=br1,addr=0x2 -device ES1370,audiodev=snd0,bus=br1,addr=0x3 -usb \
      -append "$append hmpc_wait=sda,sdb,sr0" ;;
esac
timeout 300 qemu-system-x86_64 -nodefaults -display none -no-reboot \
  -kernel "$kit/vmlinuz" -initrd "$work/initramfs.gz" -rtc base=2002-03-04T05:06:07,clock=vm \
  -audiodev none,id=snd0 "$@" > "$work/qemu.log" 2>&1 ||
  { cat "$work/qemu.log"; tail -20 "$console"; fail "the guest did not run to its end"; }

block() { sed -n "/^=====BEGIN $1=====/,/^=====END $1=====/p" "$console" | tr -d '\r' | sed '1d;$d'; }
echo "--- hmpc capture in the guest:"
block capture.log
block capture.log | grep -qx "status 0" || fail "hmpc capture failed in the guest"
block profile | base64 -d > "$work/profile.tar" 2>/dev/null && tar -xf "$work/profile.tar" -C "$work" ||
  fail "no profile on the serial console"
[ -f "$work/$kind/machine.toml" ] || fail "the profile has no machine.toml"
# The ICH9's disks are on AHCI ports: both must be BIOS disks, the 512 MiB
# disk of port 1 first whatever names the kernel gave them.
if [ "$kind" = q35-p3 ]; then
  [ "$(grep -A1 -x '\[\[disk\]\]' "$work/$kind/machine.toml" | grep '^sectors = ' | tr '\n' ' ')" = \
    "sectors = 1048576 sectors = 262144 " ] ||
    { cat "$work/$kind/machine.toml"; fail "the AHCI disks are not the BIOS disks in port order"; }
fi

# The replay, from a folder holding the kit's shipped files.
while IFS= read -r file; do
  mkdir -p "$(dirname "$work/run/$file")"
  ln -s "$build/dos/$file" "$work/run/$file"
done <"$build/kit-files.txt"
(cd "$work/run" && HMPC_MACHINE="$work/$kind" ./HMINFO.EXE HMINFO.TXT /NOVIEW </dev/null >"$work/run.log" 2>&1) ||
  { cat "$work/run.log"; fail "the replay failed"; }
expected=$src/tests/e2e/expected/$kind.txt
got=$work/run/HMINFO.TXT
[ "$(wc -l < "$got")" -eq "$(wc -l < "$expected")" ] || { diff "$expected" "$got"; fail "the report has other lines"; }
status=0
line=0
while IFS= read -r want <&3 && IFS= read -r have <&4; do
  line=$((line + 1))
  [ "$want" = "$have" ] && continue
  case $line:$want in
    2:at*) echo "differs as expected (capture time): $have" ;;
    *:CPU:*) [ "${want%%~*}" = "${have%%~*}" ] && [ "${want#*MHz}" = "${have#*MHz}" ] &&
        echo "differs as expected (measured clock): $have" && continue
      echo "line $line: expected '$want', got '$have'"; status=1 ;;
    *) echo "line $line: expected '$want', got '$have'"; status=1 ;;
  esac
done 3<"$expected" 4<"$got"
[ $status -eq 0 ] || { cat "$work/$kind/machine.toml"; fail "the replay differs from the report of $kind"; }
echo "PASSED: the replay of the guest's capture reports what $kind reports"
