"""Equations of state of solids under pressure.

The numerical core is the extension module ``molvarine._rust`` (classes ``RtEos``,
``HugoniotEos`` and ``ThermalEos``); its errors are the classes of
:mod:`molvarine.errors`. Importing this package loads neither the extension nor NumPy.
"""

__version__ = "0.1.0"
