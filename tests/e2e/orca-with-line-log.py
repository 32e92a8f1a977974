# Starts the installed Orca exactly as its own command does, with one difference: its debug
# log is written line by line, so that a test can read what Orca says while it runs (Orca
# opens the log with Python's default block buffering and never flushes it).
# Usage: python3 orca-with-line-log.py [orca options] --debug-file FILE
import builtins
import runpy
import sys

log_path = sys.argv[sys.argv.index("--debug-file") + 1]
_open = builtins.open


def _open_log_line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if file == log_path and "w" in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = _open_log_line_buffered
sys.argv[0] = "/usr/bin/orca"
runpy.run_path("/usr/bin/orca", run_name="__main__")
