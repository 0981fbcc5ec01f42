// Set-up for every unit test file: the test files run in parallel workers on a machine that may
// be busy, so waiting for an element gets more than the library's default second.
import { configure } from '@testing-library/react';

configure({ asyncUtilTimeout: 5000 });
