#!/usr/bin/env python3
"""Round trip of brimox-import: CSV and TSV files with awkward cells are converted, merged by brimox with a
letter that prints every tag between markers, and the letters are parsed back and compared with the cells as
Python's csv module reads them (a cell of several lines without the blanks that a letter drops at its end). A
file the converter refuses must be refused at its first cell that an address list cannot carry, and that cell
must be named in the message."""

import argparse
import csv
import os
import random
import re
import subprocess
import sys
import tempfile

MAX_VALUE = 1022
TAG_REFERENCE = re.compile(r"<([A-Za-z0-9$_?-]+)>")

# Cells that an address list can carry, chosen for what the list language or a letter treats specially.
AWKWARD = [
    "plain", ",", "a,b", ",,", '"', '""', 'say "hi"', '"quoted"', '" lead', 'trail "', '  "  ',
    "line1\nline2", "a\r\nb", "\r", "\r\r", "\n", "\n\n", "x\n", "\nx", "a\n\nb", " a \n b", "a  \n  b  \n",
    "  both  ", " ", "   ", "\t", "\t tab \t", "\\", "\\\\", "end\\", "\\ ", "\\\t", "a\\\nb", "a \\\n b",
    "\\/", "\\/ comment", "x \\/ y", "\\D", "\\W", "\\P ask", "\\c10", "\\x41", "\\101", "\\n", "\\<",
    "<", ">", "<>", "a < b", "x<y z>", "< a>", "<a", "a>", "<a b>", "<<", "<.x>", "<a.b>",
    "<a>", "<b>bold</b>", "<i>", "<$-_9>", "<<b>", "\\<a>", "<c>x</c>", "<IDCode_>", "<c00>", "<c0 >",
    " a \n b ", "x\ny\t", 'a\n"b"', "a\x0cb ", 'a\n b \t"',
    "=", "==", "=x", " =", "= x", "x =", "a=b", "===",
    ".tagname.", ".tagfill.", ".define.", ".pick. a b", "==\n==", "= 1\n==",
    "\x1a", "x\x1ay", "\x0c", "a\x0cb", "\x01\x02\x7f", "\x80", "\xfe", "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5",
    "".join(chr(b) for b in range(1, 255)),
    "x" * MAX_VALUE, "\\" * MAX_VALUE, " " * MAX_VALUE, "\n" * MAX_VALUE, "\r" * MAX_VALUE,
    "y" * (MAX_VALUE - 1) + "\r", '"' * MAX_VALUE, ("ab \\\n" * 300)[:MAX_VALUE],
]

# Cells that it cannot carry.
REFUSED = ["\x00", "a\x00b", "\xff", "x\xffy", "x" * (MAX_VALUE + 1), "<a?>", "<?>", "x <IDCode> y", "<idcode>",
           "<<c1>", "a\n<c0>", "\\<C0>", "<b> <c1?>", "<c0?>"]

# What random cells are made of: mostly the characters that matter.
ALPHABET = list(',"\n\r \t\\<>=/?.$-_*') + ["\x1a", "\x0c", "\x80", "\xe9", "a", "b", "Z", "0"]


def refused(cell, header):
    """Why an address list cannot carry the cell to a letter of the columns named, or None."""
    if "\x00" in cell or "\xff" in cell:
        return "byte"
    if len(cell) > MAX_VALUE:
        return "long"
    columns = {name.lower() for name in header}
    for reference in TAG_REFERENCE.finditer(cell):
        name = reference.group(1)
        if name.endswith("?") or name.lower() in columns:
            return "reference"
    return None


def as_printed(cell):
    """The cell as a letter prints it: a cell of several lines loses blanks and tabs at its end, then a '"'."""
    if "\n" not in cell and "\f" not in cell:
        return cell
    cell = cell.rstrip(" \t")
    return cell[:-1] if cell.endswith('"') else cell


def quoted(cell):
    """A CSV cell quoted where it must be."""
    if any(ch in cell for ch in ',"\r\n'):
        return '"' + cell.replace('"', '""') + '"'
    return cell


class Failure(Exception):
    pass


class Runner:
    def __init__(self, importer, brimox, work):
        self.importer = importer
        self.brimox = brimox
        self.work = work
        self.files = 0
        self.cells = 0
        self.refusals = 0

    def write_table(self, name, header, rows, dialect, bom):
        path = os.path.join(self.work, name)
        with open(path, "w", newline="", encoding="latin-1") as f:
            if bom:
                f.write("\xef\xbb\xbf")
            if dialect.get("lineterminator") == "\n":
                # Python's writer leaves a lone carriage return unquoted when lines end in LF alone
                for row in [header] + rows:
                    f.write(",".join(quoted(cell) for cell in row) + "\n")
            else:
                writer = csv.writer(f, **dialect)
                writer.writerow(header)
                writer.writerows(rows)
        return path

    def read_table(self, path, delimiter):
        with open(path, newline="", encoding="latin-1") as f:
            data = f.read()
        if data.startswith("\xef\xbb\xbf"):
            data = data[3:]
        import io
        return [row for row in csv.reader(io.StringIO(data, newline=""), delimiter=delimiter)]

    def check(self, label, header, rows, dialect, bom=False, tsv=False):
        self.files += 1
        name = "t%d.%s" % (self.files, "tsv" if tsv else "csv")
        path = self.write_table(name, header, rows, dialect, bom)
        # the independent reader: Python's csv module; empty lines are no rows
        table = self.read_table(path, "\t" if tsv else ",")
        if table[0] != header or [r for r in table[1:]] != rows:
            raise Failure("%s: the csv module does not read back what it wrote" % label)
        cells = table[1:]
        listing = os.path.join(self.work, name + ".dat")
        if os.path.exists(listing):
            os.remove(listing)
        done = subprocess.run([self.importer, path, "-o", listing], capture_output=True)
        first_bad = None
        for r, row in enumerate(cells):
            for c, cell in enumerate(row):
                if refused(cell, header):
                    first_bad = (r, c)
                    break
            if first_bad:
                break
        if first_bad:
            r, c = first_bad
            message = done.stderr.decode("latin-1")
            wanted = "row %d " % (r + 2)
            column = "column %d (%s)" % (c + 1, header[c])
            if done.returncode != 1 or wanted not in message or column not in message:
                raise Failure("%s: the cell at %s%s (%r) should be refused, got status %d and %r"
                              % (label, wanted, column, cells[r][c][:40], done.returncode, message))
            if os.path.exists(listing):
                raise Failure("%s: a refused file left %s behind" % (label, listing))
            self.refusals += 1
            return
        if done.returncode != 0:
            raise Failure("%s: status %d: %s" % (label, done.returncode, done.stderr.decode("latin-1")))
        self.merge(label, listing, header, cells)

    def merge(self, label, listing, header, cells):
        letter = os.path.join(self.work, "letter.txt")
        with open(letter, "w", encoding="latin-1") as f:
            f.write("@@PERSON@@\n")
            for i, name in enumerate(header):
                f.write("@@B%d@@\n<%s?>\n@@E%d@@\n" % (i, name, i))
        done = subprocess.run([self.brimox, "letter.txt", "/datafile=" + os.path.basename(listing), "/to=*"],
                              input=b"\n", capture_output=True, cwd=self.work)
        if done.returncode != 0:
            raise Failure("%s: brimox status %d: %s" % (label, done.returncode, done.stderr.decode("latin-1")))
        text = done.stdout.decode("latin-1").replace("\r\n", "\n")
        letters = text.split("@@PERSON@@\n")[1:]
        if len(letters) != len(cells):
            raise Failure("%s: %d letters for %d rows" % (label, len(letters), len(cells)))
        for r, (letter, row) in enumerate(zip(letters, cells)):
            rest = letter
            for c, cell in enumerate(row):
                begin, end = "@@B%d@@\n" % c, "@@E%d@@\n" % c
                if not rest.startswith(begin) or end not in rest:
                    raise Failure("%s: row %d: the letter lost its markers at column %d: %r"
                                  % (label, r + 2, c + 1, rest[:80]))
                printed, rest = rest[len(begin):].split(end, 1)
                value = printed[:-1] if printed else ""  # the line end after the value
                if printed and not printed.endswith("\n"):
                    raise Failure("%s: row %d column %d: no line end after the value" % (label, r + 2, c + 1))
                if value != as_printed(cell):
                    raise Failure("%s: row %d column %d: the letter has %r, the cell is %r"
                                  % (label, r + 2, c + 1, value[:80], cell[:80]))
                self.cells += 1


def random_cell(rng):
    roll = rng.random()
    if roll < 0.15:
        return ""
    if roll < 0.30:
        return rng.choice(AWKWARD)
    n = rng.choice([1, 2, 3, 5, 8, 20, 100])
    return "".join(rng.choice(ALPHABET) for _ in range(n))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--import", dest="importer", required=True)
    parser.add_argument("--brimox", required=True)
    parser.add_argument("--files", type=int, default=40)
    parser.add_argument("--seed", type=int, default=15)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    dialects = [
        ("excel", dict(), False),
        ("lf", dict(lineterminator="\n"), False),
        ("quote-all", dict(quoting=csv.QUOTE_ALL), False),
        ("tab", dict(dialect="excel-tab"), True),
    ]
    with tempfile.TemporaryDirectory() as work:
        run = Runner(os.path.abspath(args.importer), os.path.abspath(args.brimox), work)
        try:
            # every awkward cell, in one column, in each dialect (one with a byte-order mark)
            for k, (label, dialect, tsv) in enumerate(dialects):
                rows = [[str(i + 1), cell, cell] for i, cell in enumerate(AWKWARD)]
                run.check("awkward/" + label, ["IDCode", "c0", "c1"], rows, dialect, bom=(k == 1), tsv=tsv)
            # each refused cell after some good rows, in a column of its own
            for i, cell in enumerate(REFUSED):
                rows = [["1", "fine", ""], ["2", "", cell], ["3", cell, cell]]
                run.check("refused/%d" % i, ["IDCode", "c0", "c1"], rows, dialects[i % 4][1],
                          tsv=dialects[i % 4][2])
            # random tables
            for f in range(args.files):
                label, dialect, tsv = dialects[f % 4]
                ncols = rng.choice([1, 2, 5, 12, 64])
                header = ["IDCode"] + ["c%d" % i for i in range(ncols - 1)]
                rows = []
                keep_refused = f % 4 == 1  # the others are mostly made of cells that a list can carry
                for r in range(rng.choice([1, 3, 10, 40])):
                    row = [str(r + 1)]
                    for _ in range(ncols - 1):
                        cell = random_cell(rng)
                        while refused(cell, header) and not keep_refused:
                            cell = random_cell(rng)
                        row.append(cell)
                    rows.append(row)
                run.check("random/%d/%s" % (f, label), header, rows, dialect, bom=(f % 7 == 3), tsv=tsv)
        except Failure as e:
            print("FAILED:", e)
            return 1
    print("round trip: %d files, %d cells compared, %d files refused at the right cell"
          % (run.files, run.cells, run.refusals))
    return 0


if __name__ == "__main__":
    sys.exit(main())
