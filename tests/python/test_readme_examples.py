"""The Python examples of README.md print what the README shows.

Users copy these examples and compare their output with the README's: every printed
digit there is a promise. Each ```python block runs in a fresh interpreter and its
output must equal the ```text block that follows it, so a change of the library that
moves a digit, a status or a message fails here instead of drifting from the README.
"""
import re
from pathlib import Path

import pytest

README = Path(__file__).resolve().parents[2] / "README.md"
# The README has this many Python examples today; fewer found means the parser broke.
EXAMPLES_TODAY = 4


def readme_examples():
    """(id, code, expected output) for each ```python block, the output being the
    ```text block after it (prose may come between) or None when another code block or
    the end of the file comes first."""
    text = README.read_text(encoding="utf-8")
    blocks = [(text.count("\n", 0, m.start()) + 1, m.group(1), m.group(2))
              for m in re.finditer(r"^```(\w*)\n(.*?)^```$", text, re.M | re.S)]
    examples = []
    for i, (line, lang, code) in enumerate(blocks):
        if lang != "python":
            continue
        after = blocks[i + 1] if i + 1 < len(blocks) else None
        expected = after[2] if after and after[1] == "text" else None
        # Named by what the example imports from the library, e.g. "line120-fit_least_squares".
        names = re.search(r"^from molvarine\S* import (.+)$", code, re.M)
        examples.append((f"line{line}-" + (names.group(1).replace(", ", "+") if names else "example"),
                         code, expected))
    return examples


EXAMPLES = readme_examples()


def test_every_readme_example_is_found_with_its_output():
    assert len(EXAMPLES) >= EXAMPLES_TODAY, [name for name, _, _ in EXAMPLES]
    assert [name for name, _, expected in EXAMPLES if expected is None] == []


@pytest.mark.parametrize("code,expected", [(code, expected) for _, code, expected in EXAMPLES],
                         ids=[name for name, _, _ in EXAMPLES])
def test_readme_example_prints_what_the_readme_shows(run_python, code, expected):
    assert expected is not None, "this example has no ```text block after it"
    assert run_python(code).rstrip() == expected.rstrip()
