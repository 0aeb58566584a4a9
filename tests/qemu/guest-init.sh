#!/bin/busybox sh
# /init of the capture guest: the drivers, then `hmpc capture` as root; its
# messages and the profile folder (tar, base64) go to the serial console
# between =====BEGIN name===== and =====END name===== lines. The kernel's
# command line names the profile (hmpc_profile=NAME) and the block devices
# to wait for (hmpc_wait=sda,sdb,sr0).
/bin/busybox mkdir -p /bin /proc /sys /dev /tmp
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in $(cat /modules.load); do insmod "/lib/modules/$module" 2>/dev/null; done
profile=captured
wait=""
for word in $(cat /proc/cmdline); do
  case $word in
    hmpc_profile=*) profile=${word#hmpc_profile=} ;;
    hmpc_wait=*) wait=$(echo "${word#hmpc_wait=}" | tr ',' ' ') ;;
  esac
done
# libata probes asynchronously: wait for every device named.
i=0
while [ $i -lt 30 ]; do
  missing=""
  for device in $wait; do [ -e "/sys/block/$device" ] || missing="$missing $device"; done
  [ -z "$missing" ] && break
  sleep 1
  i=$((i + 1))
done
/hmpc capture "/tmp/$profile" > /tmp/capture.log 2>&1
echo "status $?" >> /tmp/capture.log
echo "=====BEGIN capture.log====="
cat /tmp/capture.log
echo "=====END capture.log====="
echo "=====BEGIN profile====="
(cd /tmp && tar -cf - "$profile" | base64)
echo "=====END profile====="
sync
poweroff -f
