"""Python signatures for the extension's functions.

pybind11 functions are builtins: inspect.signature cannot read them and help()
calls them methods of a PyCapsule. Each public function of the extension is
therefore exported as a thin Python function that calls it (and each method of
a pybind11 class replaced by one), with the
signature pybind11 writes as the first line of its docstring (the argument
names and defaults the extension really takes) and the rest of that
docstring, which begins with the function's own signature line.
"""

import ast
import inspect

_BUILTIN = type(len)


def _parameters(line):
    """The parameters of pybind11's signature line 'name(a: T, b: T = 1) -> R',
    without annotations (pybind11 writes the C++ types, mostly 'object')."""
    head = line[:line.rindex(") -> ")] + ")" if ") -> " in line else line
    params = head[head.index("("):]
    tree = ast.parse(f"def f{params}: pass").body[0].args

    def make(arg, kind, default=inspect.Parameter.empty):
        return inspect.Parameter(arg.arg, kind, default=default)

    positional = tree.posonlyargs + tree.args
    defaults = [inspect.Parameter.empty] * (len(positional) - len(tree.defaults)) + [
        ast.literal_eval(d) for d in tree.defaults]
    out = [make(a, inspect.Parameter.POSITIONAL_ONLY if i < len(tree.posonlyargs)
                else inspect.Parameter.POSITIONAL_OR_KEYWORD, d)
           for i, (a, d) in enumerate(zip(positional, defaults))]
    if tree.vararg:
        out.append(make(tree.vararg, inspect.Parameter.VAR_POSITIONAL))
    for a, d in zip(tree.kwonlyargs, tree.kw_defaults):
        out.append(make(a, inspect.Parameter.KEYWORD_ONLY,
                        inspect.Parameter.empty if d is None else ast.literal_eval(d)))
    if tree.kwarg:
        out.append(make(tree.kwarg, inspect.Parameter.VAR_KEYWORD))
    return out


def wrap(function, module):
    """function (a pybind11 builtin) as a Python function of module with its
    real signature; function itself if its docstring has no signature line."""
    name = function.__name__
    first, _, rest = (function.__doc__ or "").partition("\n")
    try:
        if not first.startswith(name + "("):
            raise ValueError("no signature line")
        signature = inspect.Signature(_parameters(first))
    except (ValueError, SyntaxError):
        return function

    def wrapper(*args, **kwargs):
        return function(*args, **kwargs)

    wrapper.__name__ = wrapper.__qualname__ = name
    wrapper.__module__ = module
    wrapper.__doc__ = rest.lstrip("\n")
    wrapper.__signature__ = signature
    wrapper.__wrapped__ = function
    return wrapper


def wrap_methods(cls, module):
    """The methods of a pybind11 class (its __init__, its public methods and
    static methods) as Python functions with their signatures, in place."""
    for name, value in list(vars(cls).items()):
        if name.startswith("_") and name != "__init__":
            continue
        static = isinstance(value, staticmethod)
        method = static or type(value).__name__ == "instancemethod"
        function = value.__func__ if method else None
        if not isinstance(function, _BUILTIN):
            continue
        wrapped = wrap(function, module)
        if wrapped is function:
            continue
        wrapped.__qualname__ = f"{cls.__name__}.{name}"
        setattr(cls, name, staticmethod(wrapped) if static else wrapped)


def export(extension, namespace, module):
    """Puts every public name of extension into namespace, its functions
    wrapped, and the methods of its pybind11 classes."""
    for name in dir(extension):
        if name.startswith("_"):
            continue
        value = getattr(extension, name)
        if isinstance(value, _BUILTIN):
            value = wrap(value, module)
        elif isinstance(value, type) and type(value).__name__ == "pybind11_type":
            wrap_methods(value, module)
        namespace[name] = value
