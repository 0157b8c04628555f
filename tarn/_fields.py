"""The kinds of capture-settings fields: how each checks a value, moves it
into and out of the module's options record, and writes it as plain data
(JSON, YAML). The settings classes (settings.py) name every field once, with
its kind; everything that walks the fields walks dataclasses.fields()."""
import math
import operator
from typing import Any, Callable, Sequence, Tuple, Type, Union

import numpy as np

from .errors import InvalidArgumentError
from .values import LibraryEnum, Roi

INT32_MAX = 2**31 - 1
UINT32_MAX = 2**32 - 1


def _limits_text(low: float, high: float, unit: str) -> str:
    def bound(value: float) -> str:
        return "" if math.isinf(value) else ("%g" % value)
    if high >= INT32_MAX:  # what the record's type holds, not a limit worth telling
        text = "at least %s" % bound(low) if not math.isinf(low) else "finite"
    else:
        text = "within %s..%s" % (bound(low), bound(high))
    return text + (" " + unit if unit else "")


class Kind:
    """How one field is checked and converted."""

    type_name = "value"

    def check(self, owner: str, name: str, value: Any) -> Any:
        """The value normalised (a Roi from a 4-tuple, a float from an int),
        or TypeError / InvalidArgumentError naming the field and its limits."""
        raise NotImplementedError

    def read(self, record: Any, name: str) -> Any:
        """The field's value in a module record."""
        return getattr(record, name)

    def write(self, record: Any, name: str, value: Any) -> None:
        """Stores the value into a module record."""
        setattr(record, name, value)

    def to_plain(self, value: Any) -> Any:
        """The value as JSON and YAML write it."""
        return value

    def limits(self) -> str:
        """The limits as help shows them."""
        return ""

    def _wrong_type(self, owner: str, name: str, value: Any) -> TypeError:
        return TypeError("%s.%s takes %s, not %s" % (owner, name, self.type_name, type(value).__name__))


class Flag(Kind):
    """True or False (numpy booleans too; numbers are refused, so a mistaken
    value does not pass as its truth)."""

    type_name = "a bool"

    def check(self, owner: str, name: str, value: Any) -> bool:
        if isinstance(value, (bool, np.bool_)):
            return bool(value)
        raise self._wrong_type(owner, name, value)


class Integer(Kind):
    """A whole number within limits."""

    type_name = "an int"

    def __init__(self, low: int, high: int, unit: str = "") -> None:
        self.low, self.high, self.unit = low, high, unit

    def check(self, owner: str, name: str, value: Any) -> int:
        if isinstance(value, (bool, np.bool_)):
            raise self._wrong_type(owner, name, value)
        try:
            number = operator.index(value)
        except TypeError:
            raise self._wrong_type(owner, name, value) from None
        if not self.low <= number <= self.high:
            raise InvalidArgumentError(owner, "%s must be %s, not %d" % (name, self.limits(), number))
        return number

    def limits(self) -> str:
        return _limits_text(self.low, self.high, self.unit)


class Real(Kind):
    """A finite number within limits. `single`: the record keeps it as a
    32-bit float; read back, it is the shortest decimal of that float, so
    0.1 stays 0.1 through a record."""

    type_name = "a float"

    def __init__(self, low: float, high: float, unit: str = "", single: bool = False) -> None:
        self.low, self.high, self.unit, self.single = low, high, unit, single

    def check(self, owner: str, name: str, value: Any) -> float:
        if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, float, np.integer, np.floating)):
            raise self._wrong_type(owner, name, value)
        number = float(value)
        if not (math.isfinite(number) and self.low <= number <= self.high):
            raise InvalidArgumentError(owner, "%s must be %s, not %r" % (name, self.limits(), number))
        return number

    def read(self, record: Any, name: str) -> float:
        return self.from_record(getattr(record, name))

    def from_record(self, value: float) -> float:
        return float(repr(np.float32(value))) if self.single else float(value)

    def limits(self) -> str:
        return _limits_text(self.low, self.high, self.unit)


class Choice(Kind):
    """A member of one of the library's enumerations, or its name."""

    def __init__(self, enumeration: Type[LibraryEnum]) -> None:
        self.enumeration = enumeration
        self.type_name = "a %s" % enumeration.__name__

    def check(self, owner: str, name: str, value: Any) -> LibraryEnum:
        if isinstance(value, self.enumeration):
            return value
        if not isinstance(value, str):
            raise self._wrong_type(owner, name, value)
        try:
            return self.enumeration.parse(value)
        except ValueError as error:
            raise InvalidArgumentError(owner, "%s: %s" % (name, error)) from None

    def read(self, record: Any, name: str) -> LibraryEnum:
        return self.enumeration.from_raw(getattr(record, name))

    def write(self, record: Any, name: str, value: Any) -> None:
        setattr(record, name, value.to_raw())

    def to_plain(self, value: Any) -> str:
        return str(value.value)

    def limits(self) -> str:
        return "one of " + ", ".join(item.value for item in self.enumeration)


class Region(Kind):
    """A Roi: x, y, width and height, none negative; all zero for the whole image."""

    type_name = "a Roi (x, y, width, height)"

    def check(self, owner: str, name: str, value: Any) -> Roi:
        if isinstance(value, dict):
            value = Roi(**value) if set(value) <= set(Roi._fields) else value
        if isinstance(value, str) or not isinstance(value, (tuple, list)) or len(value) != 4:
            raise self._wrong_type(owner, name, value)
        parts = [Integer(0, INT32_MAX).check(owner, "%s.%s" % (name, part), number)
                 for part, number in zip(Roi._fields, value)]
        return Roi(*parts)

    def read(self, record: Any, name: str) -> Roi:
        return Roi.from_raw(getattr(record, name))

    def write(self, record: Any, name: str, value: Any) -> None:
        setattr(record, name, value.to_raw())

    def to_plain(self, value: Any) -> Any:
        return dict(value._asdict())


class Table(Kind):
    """An HDR table of three entries, which the module's record reaches only
    through a getter and a setter (index, value) that refuses values outside
    its accepted range. An entry may also keep the record's default (the X1
    scan times default to 1, which its setter does not take)."""

    def __init__(self, entry: Union[Integer, Real], getter: str, setter: str) -> None:
        self.entry, self.getter, self.setter = entry, getter, setter
        self.type_name = "a sequence of 3 %ss" % ("int" if isinstance(entry, Integer) else "float")
        self.default: Tuple[Any, ...] = ()

    def check(self, owner: str, name: str, value: Any) -> Tuple[Any, ...]:
        if isinstance(value, (str, bytes)) or not isinstance(value, (Sequence, np.ndarray)) or len(value) != 3:
            raise self._wrong_type(owner, name, value)
        return tuple(self._check_entry(owner, name, index, entry) for index, entry in enumerate(value))

    def _check_entry(self, owner: str, name: str, index: int, value: Any) -> Any:
        entry_name = "%s[%d]" % (name, index)
        if self.default and value == self.default[index] and not isinstance(value, bool):
            return type(self.default[index])(value)
        return self.entry.check(owner, entry_name, value)

    def read(self, record: Any, name: str) -> Tuple[Any, ...]:
        get: Callable[[int], Any] = getattr(record, self.getter)
        values = [get(index) for index in range(3)]
        return tuple(self.entry.from_record(v) if isinstance(self.entry, Real) else v for v in values)

    def write(self, record: Any, name: str, value: Any) -> None:
        put = getattr(record, self.setter)
        current = self.read(record, name)
        for index, entry in enumerate(value):
            if current[index] == entry:
                continue  # kept: the setter may refuse the record's own default
            if not put(index, entry):
                # The module refuses without setting a library error: the reason is ours to give.
                raise InvalidArgumentError("%s.%s" % (type(record).__name__, self.setter),
                                           "%s[%d] = %r refused: the record takes %s" % (
                                               name, index, entry, self.entry.limits()))

    def to_plain(self, value: Any) -> Any:
        return list(value)

    def limits(self) -> str:
        return "3 entries, each %s" % self.entry.limits()


class Declared:
    """A field of a settings class before its default is known: its kind,
    and a line of help."""

    def __init__(self, kind: Kind, help: str) -> None:
        self.kind, self.help = kind, help


def setting(kind: Kind, help: str) -> Any:
    """Declares a settings field (settings.py); typed Any so that the class
    body reads as a plain dataclass to type checkers."""
    return Declared(kind, help)


def describe(kind: Kind, help: str, default: Any) -> str:
    """One line of a settings class's help."""
    limits = kind.limits()
    return "%s%s; default %s." % (help, " (%s)" % limits if limits else "", kind.to_plain(default))
