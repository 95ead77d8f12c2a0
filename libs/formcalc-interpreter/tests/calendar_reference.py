#!/usr/bin/env python3
"""Independent answers for the FormCalc date and time tests, one case a line.

  days     every day from 1900-01-01 to 2199-12-31: its day number
           ((d - date(1899, 12, 31)).days), year, month, day and weekday
           (0 is Monday)
  symbols  400 random days of that range with the text of each date
           picture symbol, from strftime
  times    every minute of a day written in 14 forms (24-hour with
           seconds and 12-hour with AM/PM, each bare and with "Z",
           "+05:30", "-0800", " GMT", " GMT+01:00", "-03"): the text and
           its milliseconds since midnight GMT from datetime's zone
           arithmetic
  clock    every minute of a day: its time number and the 12-hour and
           24-hour texts strftime writes
"""
import datetime
import random
import sys

DAY_ZERO = datetime.date(1899, 12, 31)
UTC = datetime.timezone.utc


def days():
    d = datetime.date(1900, 1, 1)
    end = datetime.date(2199, 12, 31)
    while d <= end:
        print((d - DAY_ZERO).days, d.year, d.month, d.day, d.weekday())
        d += datetime.timedelta(days=1)


def symbols():
    r = random.Random(129)
    first = (datetime.date(1900, 1, 1) - DAY_ZERO).days
    last = (datetime.date(2199, 12, 31) - DAY_ZERO).days
    for _ in range(400):
        n = r.randint(first, last)
        d = DAY_ZERO + datetime.timedelta(days=n)
        pieces = [d.strftime("%A"), d.strftime("%B"), d.strftime("%b"), d.strftime("%m"), str(d.month),
                  d.strftime("%Y"), d.strftime("%y"), d.strftime("%d"), str(d.day)]
        print(n, "|".join(pieces))


ZONES = [("", 0), ("Z", 0), ("+05:30", 330), ("-0800", -480), (" GMT", 0), (" GMT+01:00", 60), ("-03", -180)]


def times():
    for minute in range(1440):
        h, m = divmod(minute, 60)
        s = (minute * 7) % 60
        twelve = h % 12 or 12
        meridiem = "AM" if h < 12 else "PM"
        forms = [f"{h:02}:{m:02}:{s:02}", f"{twelve}:{m:02}:{s:02} {meridiem}"]
        for text in forms:
            for suffix, offset in ZONES:
                zone = datetime.timezone(datetime.timedelta(minutes=offset))
                local = datetime.datetime(2000, 6, 15, h, m, s, tzinfo=zone)
                utc = local.astimezone(UTC)
                ms = ((utc.hour * 60 + utc.minute) * 60 + utc.second) * 1000
                print(f"{text}{suffix}|{ms}")


def clock():
    for minute in range(1440):
        h, m = divmod(minute, 60)
        s = (minute * 11) % 60
        t = datetime.time(h, m, s)
        n = ((h * 60 + m) * 60 + s) * 1000 + 1 + (minute % 1000)
        twelve = t.strftime("%I:%M:%S %p").lstrip("0")
        print(f"{n}|{twelve}|{t.strftime('%H:%M:%S')}")


{"days": days, "symbols": symbols, "times": times, "clock": clock}[sys.argv[1]]()
