"""The text screen as PROBE SCREEN records it, the screen a shell's prompt
should leave, and the batch lines that record one.  Shared by the cases
that run under a DOS shell that expands PROMPT through an ANSI console:
DOSBox-X's, and MS-DOS 4.00's COMMAND.COM with ANSI.SYS."""

from vatri_rules import BANNER, check, show

ROWS, COLUMNS = 25, 80
NORMAL, BAR = 0x07, 0x1F
USER_TEXT = [b"The user's own lines: the bar covers this first one,",
             b"and this one and every other row stay as they are."]


def colour_runs(colours):
    """Attributes as runs, 07x52 1fx28, so that a row fits on a line."""
    runs, at = [], 0
    while at < len(colours):
        end = at
        while end < len(colours) and colours[end] == colours[at]:
            end += 1
        runs.append(f"{colours[at]:02x}x{end - at}")
        at = end
    return " ".join(runs)


class Screen:
    """Text-mode video memory as PROBE SCREEN writes it: 25 rows of 80
    (character, attribute) cells, then the cursor's row and column."""

    def __init__(self, data, name):
        check(len(data) == 2 * ROWS * COLUMNS + 2, f"{name} holds {len(data)} bytes")
        self.cells = bytearray(data[:-2])
        self.row, self.column = data[-2], data[-1]

    def copy(self):
        return Screen(bytes(self.cells) + bytes([self.row, self.column]), "a copy")

    def text(self, row):
        return bytes(self.cells[row * 2 * COLUMNS:(row + 1) * 2 * COLUMNS:2])

    def colours(self, row):
        return bytes(self.cells[row * 2 * COLUMNS + 1:(row + 1) * 2 * COLUMNS:2])

    def fill_row(self, row, text, colour):
        for column, byte in enumerate(text.ljust(COLUMNS)):
            self.cells[(row * COLUMNS + column) * 2:(row * COLUMNS + column + 1) * 2] = \
                bytes([byte, colour])

    def write(self, text, colour=NORMAL):
        """Writes text at the cursor as the console does with CR, LF and tabs;
        the cases keep every line short of the last column and the screen
        short of scrolling."""
        for byte in text:
            if byte == 0x0D:
                self.column = 0
            elif byte == 0x0A:
                self.row += 1
            elif byte == 0x09:
                self.write(b" " * (8 - self.column % 8), colour)
            else:
                check(self.column < COLUMNS - 1 and self.row < ROWS,
                      f"the expected text {show(text)} runs past the screen's edge")
                at = (self.row * COLUMNS + self.column) * 2
                self.cells[at:at + 2] = bytes([byte, colour])
                self.column += 1
        check(self.row < ROWS, "the expected text scrolls the screen; shorten the case")


def prompted(before, prompt, command, bar=None):
    """The screen after the shell drew its prompt at the cursor of before and
    echoed command; with bar, row 1 holds it in bright white on blue.  prompt
    is all the shell writes before the command, a line break included where
    the shell starts one."""
    after = before.copy()
    if bar is not None:
        after.fill_row(0, bar, BAR)
    after.write(prompt + command + b"\r\n")
    return after


def expect_screen(got, expected, what):
    differences = []
    for row in range(ROWS):
        if (got.text(row), got.colours(row)) != (expected.text(row), expected.colours(row)):
            differences.append(
                f"row {row + 1}: expected {show(expected.text(row).rstrip())} in "
                f"{colour_runs(expected.colours(row))}\n"
                f"         got {show(got.text(row).rstrip())} in {colour_runs(got.colours(row))}")
    if (got.row, got.column) != (expected.row, expected.column):
        differences.append(f"the cursor is at row {got.row + 1}, column {got.column + 1}; "
                           f"expected row {expected.row + 1}, column {expected.column + 1}")
    check(not differences, f"{what}:\n  " + "\n  ".join(differences))


def check_before(screen, what):
    """The screen before the prompt still shows the user's first line."""
    check(screen.text(0).rstrip() == USER_TEXT[0] and set(screen.colours(0)) == {NORMAL},
          f"{what}: row 1 shows {show(screen.text(0).rstrip())} in "
          f"{colour_runs(screen.colours(0))} before the prompt; expected the user's line")


def expect_bar_after_banner(before, after, prompt, echoed, fortune):
    """VATRI /p after the user's lines left the cursor just after its banner;
    the next prompt drew the bar with fortune on row 1 and prompt at the
    cursor, and changed no other cell."""
    check_before(before, "VATRI /p")
    check(before.text(before.row)[:before.column].endswith(BANNER),
          f"the cursor is not just after the banner: {show(before.text(before.row))}")
    expect_screen(after, prompted(before, prompt, echoed, fortune), "the prompt after VATRI /p")


class ScreenBatch:
    """Batch lines that record the screen, for a Drive's session.  With echo
    on, the shell draws its prompt before each line that does not start
    with "@" and echoes the line after it, as at the keyboard."""

    def user_screen(self):
        """A clear screen with the user's own lines on it, PROMPT=$p$g."""
        self.command("@SET PROMPT=$p$g")
        self.user_lines()

    def user_lines(self):
        """A clear screen with the user's own lines on it."""
        self.command("@PROBE CLEAR -")
        for line in USER_TEXT:
            self.command(f"@ECHO {line.decode()}")

    def snapshot(self, name, root=""):
        self.command(f"@{root}PROBE SCREEN {root}{name}.BIN")

    def prompt_between(self, name, root=""):
        """Records the screen just before the shell's next prompt (name0.BIN)
        and as that prompt left it (name1.BIN); returns the command line
        echoed after the prompt.  root is the way to the root directory from
        the current directory."""
        self.snapshot(f"{name}0", root)
        line = f"{root}PROBE SCREEN {root}{name}1.BIN"
        self.command(line)
        return line.encode()

    def screen(self, name):
        return Screen(self.read(f"{name}.BIN"), f"{name}.BIN")
