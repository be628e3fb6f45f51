export declare const SOURCE_ROOT: string;
export declare const OUTPUT: string;
export declare const ANSWERS_OUTPUT: string;
export declare const VOCABULARY_OUTPUT: string;
export declare function generate(root?: string): string;
export declare function generateAnswers(root?: string): string;
export declare function generateVocabulary(root?: string): string;
