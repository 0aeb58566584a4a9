#!/bin/busybox sh
# /init of the capture guest: the disk drivers, then `hmpc capture` as root;
# its messages and the profile folder (tar, base64) go to the serial
# console between =====BEGIN name===== and =====END name===== lines.
/bin/busybox mkdir -p /bin /proc /sys /dev /tmp
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
for module in $(cat /modules.load); do insmod "/lib/modules/$module" 2>/dev/null; done
# libata probes asynchronously: wait for the disk and the DVD-ROM.
i=0
while [ $i -lt 30 ] && ! { [ -e /sys/block/sda ] && [ -e /sys/block/sr0 ]; }; do
  sleep 1
  i=$((i + 1))
done
/hmpc capture /tmp/pc-p2 > /tmp/capture.log 2>&1
echo "status $?" >> /tmp/capture.log
echo "=====BEGIN capture.log====="
cat /tmp/capture.log
echo "=====END capture.log====="
echo "=====BEGIN profile====="
(cd /tmp && tar -cf - pc-p2 | base64)
echo "=====END profile====="
sync
poweroff -f
