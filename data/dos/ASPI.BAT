@ECHO OFF
REM Lists the SCSI devices the ASPI manager reaches into C:\ASPI.TXT for HMINFO.
ASPI-ID > C:\ASPI.TXT
