"""Equations of state of solids under pressure.

The numerical core is the extension module ``molvarine._rust`` (classes ``RtEos`` and
``HugoniotEos``); its errors are the classes of :mod:`molvarine.errors`. Importing this
package loads neither the extension nor NumPy.
"""

__version__ = "0.1.0"
