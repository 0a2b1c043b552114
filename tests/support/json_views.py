"""The JSON Schemas of the inspector's views (doc/schema/), for the tests to
hold every JSON output they read against: parsed(view, text) parses and
validates, or fails with what is wrong."""
import json
import os

import jsonschema

SCHEMAS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "schema")
_validators = {}


def validator(view):
    if view not in _validators:
        with open(os.path.join(SCHEMAS, "machineid-%s.schema.json" % view)) as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        _validators[view] = jsonschema.Draft202012Validator(schema)
    return _validators[view]


def parsed(view, text):
    """The JSON of text, after validating it against the view's schema:
    "report", "compare", "match", "reconcile", "enroll", "check" or "error"."""
    value = json.loads(text)
    validator(view).validate(value)
    return value
