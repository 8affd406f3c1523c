"""Exceptions raised by molvarine's native core.

Each is created with the message and the keywords ``code`` (a stable dotted code such
as ``"eos.invalid_parameter"`` to match on), ``operation`` (``"eos"`` or ``"fit"``)
and ``field`` (the offending parameter or state variable), kept as attributes; an
absent keyword is ``None``.
"""

__all__ = [
    "MolvarineError",
    "ValidationError",
    "UnsupportedOperationError",
    "ConfigurationError",
    "EosValidationError",
    "EosNumericalError",
    "FitError",
    "FitValidationError",
    "FitNumericalError",
    "FitEosValidationError",
    "FitEosNumericalError",
]


class MolvarineError(Exception):
    """Base of every error of the native core."""

    def __init__(self, message, *, code, operation=None, field=None):
        super().__init__(message)
        self.message = message
        self.code = code
        self.operation = operation
        self.field = field

    def __reduce__(self):
        # Keyword-only arguments: rebuild through a helper so that the errors survive
        # pickling and copying (process pools, multiprocessing).
        return (_rebuild, (type(self), self.message, self.code, self.operation, self.field), self.__dict__)


def _rebuild(cls, message, code, operation, field):
    return cls(message, code=code, operation=operation, field=field)


class ValidationError(MolvarineError, ValueError):
    """An input was rejected before or during evaluation."""


class UnsupportedOperationError(MolvarineError):
    """The model does not offer the requested operation."""


class ConfigurationError(ValidationError):
    """Models or options that do not fit together."""


class EosValidationError(ValidationError):
    """An EOS parameter or state is invalid, or a state cannot be reached."""


class EosNumericalError(MolvarineError, ArithmeticError):
    """An EOS evaluation failed numerically (no convergence, non-finite result)."""


class FitError(MolvarineError):
    """A fit failed."""


class FitValidationError(FitError, ValidationError):
    """A fit's inputs were rejected."""


class FitNumericalError(FitError, ArithmeticError):
    """A fit failed numerically."""


class FitEosValidationError(FitValidationError):
    """A model rebuilt during a fit was invalid."""


class FitEosNumericalError(FitNumericalError):
    """A model evaluated during a fit failed numerically."""
