export { invoke } from './invoke';
export { keysReceived, keysTypedBeforeClick } from './typedKeys';
