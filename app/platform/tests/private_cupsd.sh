#!/usr/bin/env bash
# Starts a private CUPS scheduler for the printing tests:
#   private_cupsd.sh DIR
# DIR (empty or new) gets the configuration, spool and logs; the scheduler
# listens only on DIR/cups.sock (point CUPS_SERVER there), allows file
# devices and has one queue "testpdf" whose device is the file
# DIR/out/testpdf.pdf. The queue's driver passes the document through
# unchanged (gziptoany), so the file receives the job's bytes as sent.
# The scheduler's process id is written to DIR/cupsd.pid; stop it with
# `kill "$(cat DIR/cupsd.pid)"`. Exit status 77 (with the reason on standard
# error) when cupsd cannot run as this user.
set -u
DIR=$1
mkdir -p "$DIR"/{spool,tmp,cache,state,log,out,ppd}
DIR=$(cd "$DIR" && pwd)
# A scheduler started as root runs its filters as "lp", which must reach the
# spool inside DIR: every folder above it must let others pass.
d=$DIR
while [ "$(id -u)" = 0 ] && [ "$d" != / ]; do
    d=$(dirname "$d")
    [ "$(( 0$(stat -c %a "$d") & 01 ))" != 0 ] || { echo "private cupsd: $d must be passable by others (chmod o+x)" >&2; exit 1; }
done
CUPSD=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$CUPSD" ] || { echo "private cupsd: cupsd is not installed" >&2; exit 77; }
[ -x /usr/lib/cups/filter/gziptoany ] || { echo "private cupsd: the gziptoany filter is missing (Debian package cups)" >&2; exit 77; }

cat >"$DIR/cupsd.conf" <<CONF
Listen $DIR/cups.sock
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$DIR/cups-files.conf" <<CONF
ServerRoot $DIR
RequestRoot $DIR/spool
TempDir $DIR/tmp
CacheDir $DIR/cache
StateDir $DIR/state
ErrorLog $DIR/log/error_log
AccessLog $DIR/log/access_log
PageLog $DIR/log/page_log
FileDevice Yes
Printcap $DIR/printcap
CONF
if [ "$(id -u)" != 0 ]; then
    # An unprivileged scheduler runs its filters as its own user.
    printf 'User %s\nGroup %s\n' "$(id -un)" "$(id -gn)" >>"$DIR/cups-files.conf"
fi
cat >"$DIR/testpdf.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TESTPDF.PPD"
*Manufacturer: "Folivane tests"
*Product: "(File)"
*ModelName: "PDF to file"
*ShortNickName: "PDF to file"
*NickName: "PDF to file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: ""
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*DefaultPageRegion: A4
*PageRegion A4/A4: ""
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
PPD

"$CUPSD" -f -c "$DIR/cupsd.conf" -s "$DIR/cups-files.conf" >"$DIR/log/cupsd.out" 2>&1 </dev/null &
echo $! >"$DIR/cupsd.pid"
export CUPS_SERVER=$DIR/cups.sock
for _ in $(seq 100); do
    if ! kill -0 "$(cat "$DIR/cupsd.pid")" 2>/dev/null; then
        echo "private cupsd: cupsd cannot start as $(id -un): $(tail -3 "$DIR/log/cupsd.out" "$DIR/log/error_log" 2>/dev/null)" >&2
        exit 77
    fi
    [ -S "$DIR/cups.sock" ] && lpstat -r >/dev/null 2>&1 && break
    sleep 0.1
done
if ! lpadmin -p testpdf -v "file://$DIR/out/testpdf.pdf" -P "$DIR/testpdf.ppd" -E 2>"$DIR/log/lpadmin.err"; then
    echo "private cupsd: the test queue could not be made: $(cat "$DIR/log/lpadmin.err")" >&2
    kill "$(cat "$DIR/cupsd.pid")"
    exit 77
fi
exit 0
