import { describe, expect, it } from 'vitest';
import { answerFailure } from './answerText';
import {
  createFunctionError,
  createdFunctionText,
  listedFunctions,
  slugError,
  updateFunctionError,
} from './functionRules';
import { FUNCTION_TEMPLATES, searchFunctionTemplates } from './functionTemplates';

describe('slugError', () => {
  it.each([
    ['hello-world', null],
    ['A', null],
    ['send_email2', null],
    [`a${'b'.repeat(62)}`, null],
    [`a${'b'.repeat(63)}`, 'too long'],
    ['', 'required'],
    ['  ', 'required'],
    ['2fast', 'shape'],
    ['-lead', 'shape'],
    ['has space', 'shape'],
    ['../etc', 'shape'],
  ])('%j', (slug, expected) => {
    const error = slugError(slug);
    if (expected === null) expect(error).toBeNull();
    else if (expected === 'required') expect(error).toBe('Function slug is required');
    else expect(error).toMatch(/must start with a letter/);
  });
});

describe('deploy checks', () => {
  it('wants a slug first, then code', () => {
    expect(createFunctionError('', '')).toBe('Function slug is required');
    expect(createFunctionError('ok', ' \n')).toBe('Function code is empty');
    expect(createFunctionError('ok', 'Deno.serve(() => new Response())')).toBeNull();
  });

  it('wants a chosen function first, then code', () => {
    expect(updateFunctionError('', '')).toBe('Select an existing edge function');
    expect(updateFunctionError('hello', '  ')).toBe('Function code is empty');
    expect(updateFunctionError('hello', 'x')).toBeNull();
  });
});

describe('answer texts', () => {
  it.each<[string, unknown, boolean, string | null]>([
    ['success', { success: true }, true, null],
    ['error only', { error: 'Table orders already exists' }, false, 'Table orders already exists'],
    [
      'error and detail',
      { error: 'Failed', detail: 'syntax error' },
      false,
      'Failed\nsyntax error',
    ],
    [
      'attempts when asked for',
      { error: 'Deploy failed', detail: 'HTTP 500', debug: { attempts: [{ status: 500 }] } },
      true,
      'Deploy failed\nHTTP 500\nAttempts: [{"status":500}]',
    ],
    ['attempts left out otherwise', { error: 'x', debug: { attempts: [] } }, false, 'x'],
    ['blank error is none', { error: '  ', detail: 'd' }, false, null],
  ])('%s', (_, answer, withAttempts, text) => {
    expect(answerFailure(answer, withAttempts)).toBe(text);
  });

  it.each([
    [
      { function: { slug: 'from-server' } },
      'typed',
      'Edge function created successfully: from-server',
    ],
    [{}, ' typed ', 'Edge function created successfully: typed'],
    [{ function: {} }, '', 'Edge function created successfully'],
  ])('created %j', (answer, typed, text) => {
    expect(createdFunctionText(answer, typed)).toBe(text);
  });
});

describe('listedFunctions', () => {
  it('names each function by name, else slug, and keeps its token setting', () => {
    expect(
      listedFunctions({
        functions: [
          { slug: 'a', name: 'Alpha', verify_jwt: false },
          { slug: 'b', name: '' },
          { name: 'no slug' },
          'junk',
        ],
      }),
    ).toEqual([
      { slug: 'a', name: 'Alpha', verifyJwt: false },
      { slug: 'b', name: 'b', verifyJwt: true },
    ]);
    expect(listedFunctions({ note: 'x' })).toEqual([]);
  });
});

describe('function templates', () => {
  it('holds 24 templates with unique, valid slugs and a source each', () => {
    expect(FUNCTION_TEMPLATES).toHaveLength(24);
    expect(new Set(FUNCTION_TEMPLATES.map((t) => t.slug)).size).toBe(24);
    for (const t of FUNCTION_TEMPLATES) {
      expect(slugError(t.slug), t.slug).toBeNull();
      expect(t.code, t.slug).toContain('Deno.serve(');
    }
  });

  it.each([
    ['webhook', ['webhook-receiver', 'payment-webhook', 'webhook-forwarder']],
    ['SMS', ['sms-sender', 'notification-hub']],
    ['jwt-guard', ['jwt-guard']],
    ['  ', FUNCTION_TEMPLATES.map((t) => t.slug)],
    ['nothing like this', []],
  ])('search %j', (text, slugs) => {
    expect(searchFunctionTemplates(text).map((t) => t.slug)).toEqual(slugs);
  });
});
