#!/usr/bin/env bash
# Makes the web-log profile SAMPLE.wlp for the program folder's bundled sample log and the
# memorized report SAMPLE.MSS for it, in the program folder given (default build/release/dist).
# Both name their files relative to the program folder (the log from the data folder's "../",
# the report under Reports/Web Analysis/ by "./"), so the folder can be copied or moved and its
# copy reads and writes its own files.
set -euo pipefail
DIST="${1:-$(dirname "$0")/../build/release/dist}"
DATA="$DIST/qvm_site/datfiles"
mkdir -p "$DATA"
# The profile and the memorized report are the module's own text files (CR LF lines).
printf '[Profile]\r\nVersion=4\r\nDescription=Bundled sample log\r\nLogFilePath=../../samples/access.log\r\n' \
  >"$DATA/SAMPLE.wlp"
printf '[General]\r\nDescription=Sample site report\r\n\r\n[Range]\r\nOrderBy=0\r\nReportRange=0\r\n\r\n[Style]\r\nReportLanguage=English\r\nReportStyle=Standard\r\n\r\n[SaveAs]\r\nSaveReportAs=./Sample/report.htm\r\n\r\n[Content]\r\n' \
  >"$DATA/SAMPLE.MSS"
chmod 600 "$DATA/SAMPLE.wlp" "$DATA/SAMPLE.MSS"
