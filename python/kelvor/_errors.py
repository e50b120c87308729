"""The exceptions of kelvor: one class per kind of failure, each carrying the
program's message text and the exit status the program would end with."""


class Error(Exception):
    """A failure of Kelvor.

    Attributes
    ----------
    message : str
        What the program would print on standard error for it, exactly.
    status : int
        The exit status the program would end with (1 a malformed -X list,
        2 out of memory, 4 a refused switch or argument, 5 a failure of the
        data).
    """

    def __init__(self, message, status):
        super().__init__(message, status)
        self.message = message
        self.status = status

    def __str__(self):
        return self.message.strip()

    def __reduce__(self):
        return (type(self), (self.message, self.status))


class OptionError(Error, ValueError):
    """A refused option, switch or argument (status 1 or 4)."""


class DataError(Error, ValueError):
    """Data that cannot be separated or written: a bad row, too few samples, a
    result that is not finite (status 5)."""


class FileError(Error, OSError):
    """A data file that cannot be opened (status 4)."""

    def __init__(self, message, status):
        Error.__init__(self, message, status)

    def __str__(self):
        return self.message.strip()


class OutOfMemoryError(Error, MemoryError):
    """Memory that cannot be obtained (status 2)."""


def error_for(message, status):
    """The exception of the class that status and message call for."""
    if status == 2:
        return OutOfMemoryError(message, status)
    if status == 5:
        return DataError(message, status)
    if message.startswith("PANIC: Can not find/open"):
        return FileError(message, status)
    return OptionError(message, status)
