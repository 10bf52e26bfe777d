import { eraseDigit, enterDigits } from './codeInput';

describe('enterDigits', () => {
  it.each([
    ['typing into the next box', '12', 2, '3', { code: '123', focus: 3 }],
    ['typing over a digit', '123', 1, '9', { code: '193', focus: 2 }],
    ['typing past the end lands in the first empty box', '1', 4, '2', { code: '12', focus: 2 }],
    ['a letter is ignored', '12', 2, 'a', { code: '12', focus: 2 }],
    [
      'the sixth digit keeps the focus on the last box',
      '12345',
      5,
      '6',
      { code: '123456', focus: 5 },
    ],
    [
      'a full code pasted anywhere replaces everything',
      '99',
      3,
      '12 34-56',
      { code: '123456', focus: 5 },
    ],
    [
      'a longer paste keeps the first six digits',
      '',
      0,
      '1234567890',
      { code: '123456', focus: 5 },
    ],
    ['a partial paste fills from the box', '1', 1, '234', { code: '1234', focus: 4 }],
    ['a partial paste over digits overwrites them', '1111', 1, '23', { code: '1231', focus: 3 }],
  ])('%s', (_case, code, index, text, expected) => {
    expect(enterDigits(code, index, text)).toEqual(expected);
  });
});

describe('eraseDigit', () => {
  it.each([
    ['in a filled box clears it and stays', '1234', 1, { code: '134', focus: 1 }],
    ['in the empty box after the digits clears the one before', '123', 3, { code: '12', focus: 2 }],
    ['on the last filled box', '123456', 5, { code: '12345', focus: 5 }],
    ['with nothing typed', '', 0, { code: '', focus: 0 }],
  ])('%s', (_case, code, index, expected) => {
    expect(eraseDigit(code, index)).toEqual(expected);
  });
});
